/*
 * Turns panel commands into device library calls, logs their status and remembers what the board
 * was last given. SendConfig and the calibration loads update that memory, CloseAll resets part of
 * it, and NextStream reads it to describe the stream a start would run. StartStream hands that
 * description to the recording before the call and to the listener after a success, so
 * configuration and calibration have to come before the start.
 */
#include "app/Board.h"

#include "app/OperationLog.h"
#include "blocks/BlockHandOff.h"
#include "blocks/PanelRecording.h"
#include "device/VELDOX.h"
#include "platform/BusyCursor.h"
#include "record/RecordingFile.h"

std::string Board::DeviceLibraryPath() { return record::LibraryPathOf(reinterpret_cast<const void*>(&GetDevices)); }

bool Board::Find()
{
    found_ = GetDevices() != 0;
    if (!found_)
        log_.LogError("No devices found.");
    return found_;
}

void Board::CloseAll()
{
    for (uint32_t device = 0; device <= 15; ++device)
        VELDOX_CloseDevice(device);
    // config_ itself stays, so LastConfig() still returns the old block; only this flag tells that
    // the board no longer runs with it.
    configKnown_ = false;
    calibration_ = "unknown";
}

bool Board::SendConfig(const ConfigBlock& block)
{
    // Kept before the call, so LastConfig() returns this block even when the send fails.
    config_ = block;
    uint32_t result;
    {
        platform::BusyCursor busy;
        // Set again for each send, because the library gets a pointer to it; a length it wrote
        // back would otherwise go into the next send.
        configSize_ = ConfigBlockLength;
        result = ADC_SetConfig(index_, config_.data(), &configSize_);
    }
    // After a failed send the board may run with either block.
    configKnown_ = result == 0;
    return log_.LogResult(result, "from ADC_SetConfig");
}

bool Board::LoadCalibration(const char* name, const std::string& failedStep)
{
    // Cleared first, so that a failed load does not leave the previous calibration's name
    // standing.
    calibration_ = "unknown";
    uint32_t result;
    {
        platform::BusyCursor busy;
        result = ADC_SetCal(index_, name);
    }
    if (!log_.LogResult(result, failedStep))
        return false;
    calibration_ = name;
    return true;
}

bool Board::LoadFirmwareCalibration()
{
    uint8_t data = 0x00;
    uint32_t result;
    {
        platform::BusyCursor busy;
        result = GenericVendorWrite(index_, 0xD4, 0, 0xFC, 1, &data);
    }
    calibration_ = "unknown";
    if (!log_.LogResult(result, "writing FC"))
        return false;
    calibration_ = "firmware 1:1";
    return true;
}

bool Board::WriteRegister(uint32_t value, uint32_t index, uint8_t data, const std::string& failedStep)
{
    return log_.LogResult(GenericVendorWrite(index_, 0xD4, value, index, 1, &data), failedStep);
}

bool Board::SetBulkMode(uint32_t mode) { return log_.LogResult(ADC_BulkMode(index_, mode), "from ADC_BulkMode"); }

bool Board::ReadLineTestResult(uint8_t& result)
{
    uint32_t length = 1;
    // Stays 0xFF if the call succeeds without writing a byte, which AddrDataTestButtonClick
    // reports as a firmware failure, not as a pass.
    result = 0xFF;
    return log_.LogResult(GenericVendorRead(VeldoxOnlyBoard, 0x91, 0, 0, &length, &result), "in req 91h");
}

bool Board::ClearFifo() { return log_.LogResult(VELDOX_ClearFIFO(index_, 5), "from VELDOX_ClearFIFO"); }

bool Board::ClearFifoByRequest()
{
    return log_.LogResult(GenericVendorWrite(index_, 0x38, 0, 0, 0, nullptr), "from GVW$38");
}

device::StreamDescription Board::NextStream() const
{
    return device::StreamDescription::Of(config_, configKnown_, calibration_);
}

bool Board::StartStream(double rateHz)
{
    // A recording, running or started later, gets the stream's settings,
    // for a start that succeeds.
    device::StreamDescription stream = NextStream();
    recording_.BeginStream(stream, BlockBytes);
    uint32_t result;
    {
        platform::BusyCursor busy;
        // Set only now: BeginStream ran without this rate, and StreamStarted passes on the value
        // left here by the call.
        stream.rateHz = rateHz;
        result = ADC_BulkContinuousCallbackStartClocked(index_, BlockBytes, 128, 0, BlockCallback, &stream.rateHz);
    }
    if (!log_.LogResult(result, "from ADC_BulkContinuousCallbackStartClocked")) {
        recording_.StreamNotStarted();
        return false;
    }
    // Replaced only on success; after a failed start Stream() still describes the previous one.
    stream_ = std::move(stream);
    recording_.StreamStarted(stream_.rateHz);
    if (streamStarted_)
        streamStarted_(stream_);
    return true;
}

bool Board::EndStream(uint32_t& ioStatus)
{
    ioStatus = 0;
    return log_.LogResult(ADC_BulkContinuousEnd(index_, &ioStatus), "from ADC_BulkContinuousEnd");
}

void Board::EndStreamQuietly()
{
    if (!found_)
        return;
    // The hand-off's gate covers a stream that survives all three.
    uint32_t status = 0;
    // Each step runs only if the one before it returned an error: a clean end skips both clears.
    if (ADC_BulkContinuousEnd(index_, &status) != 0 && VELDOX_ClearFIFO(index_, 5) != 0)
        GenericVendorWrite(index_, 0x38, 0, 0, 0, nullptr);
}

bool Board::SetClock(double rateHz)
{
    return log_.LogResult(CTR_StartOutputFreq(index_, 0, &rateHz), "setting clock");
}
