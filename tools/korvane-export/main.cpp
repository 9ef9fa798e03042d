// korvane-export: writes a recording's samples (a split series' parts as
// one) to a CSV file, one row per clock tick, in volts, or a span of its
// blocks to a new recording file. The manual page korvane-export.1 says how
// to use it.
#include "review/CsvOutput.h"
#include "review/Export.h"
#include "review/ExportHdf5.h"
#include "record/RecordingReader.h"

#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace review;

// Exit statuses, as korvane-export(1) lists them.
enum ExitCode { Done = 0, BadUsage = 1, InputOrOutputRefused = 2, WriteFailed = 4 };

// What ReadArguments makes of the command line. `channelsGiven` tells a --channels option apart
// from the default selection, which matters because an HDF5 copy refuses the option.
struct Arguments {
    std::string input, output;
    ExportOptions options;
    bool overwrite = false;
    bool channelsGiven = false;
};

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than `end`. The match is case-sensitive, so OUT.H5 is taken as CSV.
bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int Usage(const std::string& problem)
{
    std::fprintf(stderr, "korvane-export: %s (see korvane-export --help)\n", problem.c_str());
    return BadUsage;
}

void PrintHelp()
{
    std::printf("Usage: korvane-export [options] IN.h5 OUT.csv|OUT.h5\n"
                "Writes the samples of a recording to a CSV file: time_s, then one column per channel\n"
                "in volts (codes where the recording does not know the channel's range). OUT.h5: the\n"
                "blocks of the span, whole, to a new recording file. A part of a split recording\n"
                "brings the series' other parts in its folder: they are exported as one.\n\n"
                "Options:\n"
                "  --from S          Rows from S seconds on (default: the start).\n"
                "  --to S            Rows before S seconds (default: the end).\n"
                "  --channels LIST   Channels to write, as 0,3,5-7 (default: all that were recorded;\n"
                "                    CSV only).\n"
                "  --overwrite       Replace OUT if it is an existing file.\n"
                "  --help            This text.\n"
                "  --version         The program's version.\n");
}

// The whole text must be a finite number: "1.5" passes, "1.5s" leaves an unread rest, and "inf",
// "nan" or "1e400" fail the isfinite test. `value` is overwritten even when the result is false.
bool ParseSeconds(const std::string& text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && end == text.c_str() + text.size() && std::isfinite(value);
}

// At most two digits, so std::stoul can neither throw nor overflow here; signs and spaces are
// refused with the other non-digits. `channel` may hold an out-of-range number when the result is
// false.
bool ParseChannel(const std::string& text, uint32_t& channel)
{
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    channel = uint32_t(std::stoul(text));
    return channel < device::ChannelCount;
}

// Splits at the commas and marks each item's channels: "0,3,5-7" sets 0, 3, 5, 6 and 7. An empty
// item is refused, so "", "0," and "0,,3" fail, as does a falling range such as "7-5". After a
// failure `channels` holds only the items read so far.
bool ParseChannels(const std::string& text, std::array<bool, device::ChannelCount>& channels)
{
    channels.fill(false);
    size_t start = 0;
    // `<=` lets the loop see the empty item after a trailing comma; the last item sets `start` to
    // size + 1, which ends it.
    while (start <= text.size()) {
        const size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const size_t dash = item.find('-');
        uint32_t first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!ParseChannel(item, first))
                return false;
            last = first;
        } else if (!ParseChannel(item.substr(0, dash), first) || !ParseChannel(item.substr(dash + 1), last) ||
                   last < first) {
            return false;
        }
        for (uint32_t channel = first; channel <= last; ++channel)
            channels[channel] = true;
        start = comma + 1;
    }
    return true;
}

// The arguments into `arguments`; the problem with them, or "". `exitNow`
// is set for --help and --version.
std::string ReadArguments(int argc, char** argv, Arguments& arguments, bool& exitNow)
{
    std::vector<std::string> positional;
    bool from = false, to = false, optionsEnd = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // Only a leading "--" makes an option, so "-" and "-x" count as file names, as does
        // everything after a bare "--".
        if (optionsEnd || argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        std::string name = argument.substr(2), value;
        // A value comes after "=" or, for the three options that need one, as the next argument,
        // whatever it starts with: "--from -1" reads -1.
        if (const size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        } else if (name == "from" || name == "to" || name == "channels") {
            if (i + 1 >= argc)
                return "missing value after '--" + name + "'";
            value = argv[++i];
        }
        // Returns before the rest is checked, so --help works without any file names; a bad option
        // ahead of it is still reported first.
        if (name == "help") {
            PrintHelp();
            exitNow = true;
            return {};
        }
        if (name == "version") {
            std::printf("korvane-export %s\n", KORVANE_VERSION);
            exitNow = true;
            return {};
        }
        if (name == "overwrite") {
            arguments.overwrite = true;
        } else if (name == "from") {
            if (!ParseSeconds(value, arguments.options.fromSeconds))
                return "--from must be a number of seconds, not '" + value + "'";
            from = true;
        } else if (name == "to") {
            if (!ParseSeconds(value, arguments.options.toSeconds))
                return "--to must be a number of seconds, not '" + value + "'";
            to = true;
        } else if (name == "channels") {
            if (!ParseChannels(value, arguments.options.channels))
                return "--channels must list channels 0 to 15 as 0,3,5-7, not '" + value + "'";
            arguments.channelsGiven = true;
        } else {
            return "unknown option '" + argument + "'";
        }
    }
    // Only a span with both ends given can be checked here. Equal ends are refused too: rows from
    // S on and before S are none.
    if (from && to && arguments.options.toSeconds <= arguments.options.fromSeconds)
        return "--to must be later than --from";
    if (positional.size() != 2)
        return positional.size() < 2 ? "IN.h5 and OUT.csv must be given" : "one input and one output only";
    arguments.input = positional[0];
    arguments.output = positional[1];
    // Checked after the loop because the output name may come after the option.
    if (arguments.channelsGiven && EndsWith(arguments.output, ".h5"))
        return "--channels applies to CSV only: an HDF5 copy keeps every channel of its blocks";
    return {};
}

// "korvane-export: 42 % (1234 of 2938 blocks)" on a terminal, rewritten in
// place at most four times a second.
class ProgressLine {
public:
    // Nothing is drawn when standard error is not a terminal, so redirected output gets no
    // carriage returns.
    ProgressLine() : shown_(isatty(STDERR_FILENO) == 1) {}
    // Called from the progress callbacks of both exports. The first report and the one with `done`
    // equal to `total` are drawn whatever the time, so the line does not stop short of 100 %.
    void Update(uint64_t done, uint64_t total)
    {
        if (!shown_)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (written_ && now - last_ < std::chrono::milliseconds(250) && done < total)
            return;
        last_ = now;
        written_ = true;
        // Whole percent, rounded down: 1234 of 2938 gives 123400 / 2938 = 42. A total of 0 shows
        // 100 instead of dividing by it.
        std::fprintf(stderr, "\rkorvane-export: %3u %% (%llu of %llu blocks)",
                     unsigned(total ? done * 100 / total : 100), static_cast<unsigned long long>(done),
                     static_cast<unsigned long long>(total));
        std::fflush(stderr);
    }
    // Clears the line, so that a message after it starts on a clean line.
    void End()
    {
        if (written_)
            std::fprintf(stderr, "\r\033[K");
        written_ = false;
    }

private:
    bool shown_;
    bool written_ = false;
    std::chrono::steady_clock::time_point last_;
};

// SIGINT, SIGTERM and SIGHUP stop the export between blocks, so that its
// temporary file is removed before the process ends.
volatile std::sig_atomic_t StopSignal = 0;

// Stores the number and nothing more, since a signal handler may do very little; the progress
// callbacks read it and return false to stop the export.
void OnSignal(int signalNumber) { StopSignal = signalNumber; }

// After a signal stopped the export and its temporary file was removed:
// ends as the signal would have, so the caller sees what ended it.
[[noreturn]] void EndBySignal(const std::string& output)
{
    std::fprintf(stderr, "korvane-export: interrupted; %s was not written\n", output.c_str());
    // With OnSignal still installed, raise would only store the number again. The exit after it is
    // reached if the signal is blocked and so stays pending.
    signal(StopSignal, SIG_DFL);
    raise(StopSignal);
    std::_Exit(InputOrOutputRefused);
}

// Compares paths as text, so `path` must be spelt as the part's own path is; 0 when none matches.
uint32_t SeriesPartOf(const ExportInput& input, const std::string& path)
{
    for (const auto& part : input.parts)
        if (part->Path() == path)
            return part->SeriesPart();
    return 0;
}

// OUT.h5: the span's blocks to a new recording file.
int ExportToRecording(const ExportInput& input, const Arguments& arguments, record::Existing existing)
{
    ProgressLine progress;
    ExportResult result;
    std::string error;
    // The callback runs during the export and ends it by returning false once a signal has
    // arrived.
    const bool written = ExportHdf5(input.Parts(), arguments.options, arguments.output, existing, result, error,
                                    [&](uint64_t done, uint64_t total) {
                                        progress.Update(done, total);
                                        return StopSignal == 0;
                                    });
    progress.End();
    // Asked before `written`, since an export stopped by a signal must end as that signal, not
    // with an ordinary error status.
    if (StopSignal != 0)
        EndBySignal(arguments.output);  // ExportHdf5 left no file
    for (const std::string& note : result.notes)
        std::fprintf(stderr, "korvane-export: warning: %s\n", note.c_str());
    if (!written) {
        std::fprintf(stderr, "korvane-export: %s\n", error.c_str());
        // The status hangs on the wording: an error that begins with "Cannot write" gives 4, any
        // other 2. Changing that text in ExportHdf5 changes the exit status.
        return error.rfind("Cannot write", 0) == 0 ? WriteFailed : InputOrOutputRefused;
    }
    std::printf("Exported %llu blocks (%llu samples) to %s.\n", static_cast<unsigned long long>(result.rows),
                static_cast<unsigned long long>(result.words), arguments.output.c_str());
    // printf may only fill a buffer; the flush shows whether the line could really be written.
    return std::fflush(stdout) == 0 ? Done : WriteFailed;
}

}  // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    bool exitNow = false;
    if (const std::string problem = ReadArguments(argc, argv, arguments, exitNow); !problem.empty())
        return Usage(problem);
    if (exitNow)
        return Done;

    // Caught before the temporary file exists: a signal between its creation
    // and the handler would otherwise end the process and leave the file.
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signalNumber, &action, nullptr);

    ExportInput input;
    std::string error;
    std::vector<std::string> seriesNotes;
    const std::vector<std::string> files = SeriesFiles(arguments.input, seriesNotes);
    // Before anything is written, and with or without --overwrite.
    if (const std::string same = OutputIsInput(arguments.output, files, arguments.input); !same.empty()) {
        std::fprintf(stderr, "korvane-export: Cannot create %s: %s\n", arguments.output.c_str(), same.c_str());
        return InputOrOutputRefused;
    }
    for (const std::string& note : seriesNotes)
        std::fprintf(stderr, "korvane-export: warning: %s\n", note.c_str());
    if (!OpenInput(files, input, error)) {
        std::fprintf(stderr, "korvane-export: %s\n", error.c_str());
        return InputOrOutputRefused;
    }
    if (files.size() > 1)
        std::fprintf(stderr, "korvane-export: %s is part %u of a series: exporting its parts %u to %u as one\n",
                     arguments.input.c_str(), unsigned(SeriesPartOf(input, arguments.input)),
                     unsigned(input.parts.front()->SeriesPart()), unsigned(input.parts.back()->SeriesPart()));
    const record::Existing existing = arguments.overwrite ? record::Existing::Replace : record::Existing::Refuse;
    if (EndsWith(arguments.output, ".h5"))
        return ExportToRecording(input, arguments, existing);

    // `out` lives until main returns, so each early return below destroys it, and the partial file
    // with it.
    CsvOutput out;
    std::string reason;
    if (!out.Create(arguments.output, existing, reason)) {
        std::fprintf(stderr, "korvane-export: Cannot create %s: %s\n", arguments.output.c_str(), reason.c_str());
        return InputOrOutputRefused;
    }

    ProgressLine progress;
    ExportResult result;
    std::string readError;
    const bool read = Export(input.Parts(), arguments.options, out, result, readError,
                             [&](uint64_t done, uint64_t total) {
                                 progress.Update(done, total);
                                 return StopSignal == 0;
                             });
    progress.End();
    if (StopSignal != 0) {
        // EndBySignal never returns, so the destructor of `out` does not run; the partial file has
        // to be removed here.
        out.Abandon();
        EndBySignal(arguments.output);
    }
    // Shown before the result is judged, so warnings appear for a failed read as well.
    for (const std::string& note : result.notes)
        std::fprintf(stderr, "korvane-export: warning: %s\n", note.c_str());
    if (!read) {
        std::fprintf(stderr, "korvane-export: %s\n", ReadFailure(input.Parts(), readError).c_str());
        return InputOrOutputRefused;  // the partial CSV goes with `out`
    }
    // Reading went well at this point; write errors are held in `out` instead. After an earlier
    // write failure Finish is not called.
    if (out.Failed() || !out.Finish()) {
        std::fprintf(stderr, "korvane-export: Cannot write %s: %s\n", arguments.output.c_str(),
                     out.Reason().c_str());
        return WriteFailed;
    }
    std::printf("Exported %llu rows to %s.\n", static_cast<unsigned long long>(result.rows),
                arguments.output.c_str());
    return std::fflush(stdout) == 0 ? Done : WriteFailed;
}
