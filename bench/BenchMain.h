// Shared main of the benchmark programs: Qt's offscreen platform, one
// QApplication, Google Benchmark, and a closing table of ratios built from
// the medians of the repetitions.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

// Medians of the repetitions (or the one run when there was no repetition),
// by benchmark name: the function name and its arguments, as in
// "BM_WMBlockReady/436/764", without "/manual_time" or "/iterations:1".
class Results {
public:
    // CPU time of the benchmark's thread for one iteration, in nanoseconds;
    // NaN when it did not run. On a shared machine it holds far steadier
    // than the wall clock, which also counts the time other processes had
    // the core. "A + B" gives the sum of the two medians.
    double Time(const std::string& name) const;
    // Wall-clock (or manual) time of one iteration in nanoseconds.
    double RealTime(const std::string& name) const;
    // A user counter; NaN when absent.
    double Counter(const std::string& name, const std::string& counter) const;

    struct Entry {
        double cpuNanoseconds = 0;
        double realNanoseconds = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Entry> entries;
};

enum class Goal {
    AtMost,   // numerator / denominator must not exceed the target
    AtLeast,  // numerator / denominator must reach the target
    None,     // shown for information
};

// One row of the closing table: the median time of `numerator` divided by
// that of `denominator`. Times are shown divided by `perIteration` (the
// number of operations one iteration runs).
struct Ratio {
    std::string label;
    std::string numerator;
    std::string denominator;
    Goal goal = Goal::None;
    double target = 0;
    double perIteration = 1;
};

// "512 ns", "98.3 us", "12.40 ms".
std::string FormatNanoseconds(double nanoseconds);

// Qt's offscreen platform with a 2,560 x 1,600 screen, which holds a window
// of 1,920 x 1,080 (its own screen is 800 x 800 unless told otherwise, and
// the windows fit themselves to their screen): the value for
// QT_QPA_PLATFORM, its configuration written once into a folder removed at
// exit.
std::string LargeOffscreenPlatform();

// Prints the table of ratios with the medians they come from.
void PrintRatios(const Results& results, const std::vector<Ratio>& ratios);

// Sets up Qt (offscreen unless QT_QPA_PLATFORM says otherwise), runs the
// registered benchmarks with the command line's options, then hands the
// medians to `summary`, which prints what this program compares.
int Main(int argc, char** argv, const std::function<void(const Results&)>& summary);

}  // namespace bench
