// The board the panel works with, and what it knows about it.
#pragma once

#include <cstdint>

// Every command addresses board 0.
constexpr uint32_t Board = 0;

// Bytes in each block the panel asks for.
constexpr uint32_t BlockBytes = 10240;
