// The device library's calls since the last veldox_sim::ClearTrace, read
// from the simulated library's trace.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Each call as "Name(args) = result".
std::vector<std::string> LibraryCalls();
// The name of each function called.
std::vector<std::string> LibraryFunctionsCalled();
// Argument `position` (from 0) of each call of `function`, as the trace
// writes it.
std::vector<std::string> ArgumentOfEachCall(const std::string& function, size_t position);
