// The stream's layout and the statistics of its samples as the channel view
// names them: the types are device/'s (StreamLayout.h, Bucket.h), which the
// review of a recording shares without the view.
#pragma once

#include "device/Bucket.h"
#include "device/StreamLayout.h"

namespace channels {

using device::Bucket;
using device::ChannelCount;
using device::CodeToVolts;
using device::Range;
using device::ScaleOf;
using device::Statistics;
using device::StatisticsOf;
using device::StreamLayout;
using device::VoltScale;

}  // namespace channels
