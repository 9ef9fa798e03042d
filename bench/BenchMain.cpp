/*
 * Runs the registered benchmarks under Qt and compares their times. Main owns the Results,
 * CollectingReporter fills them while the benchmarks run, and the summary callback reads them
 * afterwards, for instance through PrintRatios. A name that was not run yields NaN, which passes
 * through sums and ratios and ends up as "-" and "not run". Missed targets show only in the table;
 * they do not change the exit status.
 */
#include "bench/BenchMain.h"

#include <QApplication>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace bench {

double Results::Time(const std::string& name) const
{
    // Splits at the first " + " and recurses on both sides, so "A + B + C" is A + (B + C). One
    // missing part makes the whole sum NaN.
    const size_t plus = name.find(" + ");
    if (plus != std::string::npos)
        return Time(name.substr(0, plus)) + Time(name.substr(plus + 3));
    const auto entry = entries.find(name);
    return entry == entries.end() ? std::numeric_limits<double>::quiet_NaN() : entry->second.cpuNanoseconds;
}

double Results::RealTime(const std::string& name) const
{
    // Takes the name whole: unlike Time, it does not split sums.
    const auto entry = entries.find(name);
    return entry == entries.end() ? std::numeric_limits<double>::quiet_NaN() : entry->second.realNanoseconds;
}

double Results::Counter(const std::string& name, const std::string& counter) const
{
    const auto entry = entries.find(name);
    if (entry == entries.end())
        return std::numeric_limits<double>::quiet_NaN();
    const auto value = entry->second.counters.find(counter);
    return value == entry->second.counters.end() ? std::numeric_limits<double>::quiet_NaN() : value->second;
}

std::string FormatNanoseconds(double nanoseconds)
{
    char text[32];
    // Must come first: comparisons with NaN are false, so it would otherwise be printed as
    // milliseconds.
    if (std::isnan(nanoseconds))
        return "-";
    if (nanoseconds < 1e3)
        std::snprintf(text, sizeof text, "%.0f ns", nanoseconds);
    else if (nanoseconds < 1e6)
        std::snprintf(text, sizeof text, "%.1f us", nanoseconds / 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f ms", nanoseconds / 1e6);
    return text;
}

void PrintRatios(const Results& results, const std::vector<Ratio>& ratios)
{
    std::printf("\n%-58s %11s %11s %8s %8s  %s\n", "Comparison (medians of CPU time)", "measured", "against", "ratio", "target",
                "verdict");
    for (const Ratio& row : ratios) {
        // The division cancels out in the ratio and changes only the times shown: 5000 ns with
        // perIteration 10 appears as 500 ns.
        const double numerator = results.Time(row.numerator) / row.perIteration;
        const double denominator = results.Time(row.denominator) / row.perIteration;
        const double ratio = numerator / denominator;
        char target[16] = "";
        const char* verdict = "";
        if (row.goal != Goal::None) {
            std::snprintf(target, sizeof target, "%s%.1fx", row.goal == Goal::AtMost ? "<=" : ">=", row.target);
            // Tested before the goal, since a NaN ratio fails either comparison and would read as
            // MISSED.
            if (std::isnan(ratio))
                verdict = "not run";
            else if (row.goal == Goal::AtMost ? ratio <= row.target : ratio >= row.target)
                verdict = "met";
            else
                verdict = "MISSED";
        }
        std::printf("%-58s %11s %11s %7.2fx %8s  %s\n", row.label.c_str(), FormatNanoseconds(numerator).c_str(),
                    FormatNanoseconds(denominator).c_str(), ratio, target, verdict);
    }
    std::fflush(stdout);
}

namespace {

// The console output as usual, and the medians kept for the summary.
class CollectingReporter : public benchmark::ConsoleReporter {
public:
    // Plain text: a reporter handed to the library does not follow its
    // --benchmark_color flag, and the output mostly goes to files.
    explicit CollectingReporter(Results& results) : ConsoleReporter(OO_Tabular), results_(results) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        // Prints the usual console lines; the loop below only collects.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Leaves no entry, so a failed benchmark looks the same as one that was not run.
            if (run.error_occurred)
                continue;
            // With repetitions, only the median aggregate is kept and the individual runs are
            // passed over; without them, the one run stands in for it.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single)
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            // Runs with the same function and arguments share an entry, and the later one
            // overwrites the times.
            Results::Entry& entry = results_.entries[name];
            // The multiplier is units per second: for milliseconds it is 1e3, giving 1e6 ns per
            // unit.
            const double toNanoseconds = 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            entry.cpuNanoseconds = run.GetAdjustedCPUTime() * toNanoseconds;
            entry.realNanoseconds = run.GetAdjustedRealTime() * toNanoseconds;
            for (const auto& [counter, value] : run.counters)
                entry.counters[counter] = value.value;
        }
    }

private:
    // Not owned; the Results must outlive the reporter.
    Results& results_;
};

}  // namespace

std::string LargeOffscreenPlatform()
{
    static QTemporaryDir folder;  // removed with what it holds at the end
    // The lambda runs on the first call only; later calls return the same string. It needs the
    // folder, which is therefore declared first.
    static const std::string platform = [] {
        const std::string path = folder.filePath("screen.json").toStdString();
        FILE* file = folder.isValid() ? std::fopen(path.c_str(), "w") : nullptr;
        // Without a usable folder or file, the platform's default screen is used.
        if (file == nullptr)
            return std::string("offscreen");
        std::fputs(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 2560, "height": 1600}]})", file);
        std::fclose(file);
        return "offscreen:configfile=" + path;
    }();
    return platform;
}

int Main(int argc, char** argv, const std::function<void(const Results&)>& summary)
{
    // The final 0 keeps a value already set. This must precede QApplication, which picks its
    // platform plugin when constructed.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    // Takes the library's own flags out of argv, so what remains afterwards is unrecognized and
    // ends the program with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Results results;
    CollectingReporter reporter(results);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Called while the QApplication still exists, after the reporter has received every run.
    summary(results);
    return 0;
}

}  // namespace bench
