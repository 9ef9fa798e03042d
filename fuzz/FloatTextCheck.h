// Properties of the typed rate's conversion and of the general float format,
// checked on one arbitrary input. A broken property prints what broke and
// aborts, which both libFuzzer and the corpus driver report as a failure.
#pragma once

#include <cstddef>
#include <cstdint>

// The input as typed text: the decimal conversion accepts exactly the
// numbers of its grammar that fit a double, gives what strtod gives for them,
// and rejects everything else with the exact conversion error. The accepted
// value, and the first eight bytes read as a double, go through the general
// format and back to the same value at 15 significant digits.
void CheckFloatText(const uint8_t* data, size_t size);
