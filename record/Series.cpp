/*
 * Turns the text of a split limit into a SplitEvery, names the parts of a series, checks that a
 * series may start, and makes its id. CheckSeries builds on the rest: it takes the first and the
 * widest name from PartPath, hands the first to CheckTarget, then scans the folder with
 * IsPartName. IsPartName has to accept the names PartPath makes, so a change to the counter's form
 * belongs in both. No state is kept between calls.
 */
#include "record/Series.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <dirent.h>
#include <unistd.h>

namespace record {

namespace {

constexpr char Extension[] = ".h5";
// The widest counter CheckSeries leaves room for.
constexpr uint64_t WidestPart = 99'999'999;

struct Unit {
    const char* name;
    // Factor into the base unit of the caller's list: seconds for durations, bytes for sizes.
    double scale;
};

// The number before a unit of `units`, scaled; nothing when `text` is not
// that (a number above 0, then one of the units).
std::optional<double> Scaled(const std::string& text, std::initializer_list<Unit> units)
{
    size_t digits = 0;
    // Digits and dots only: a sign, a space or an exponent ends the number, so "1e3s" leaves the
    // unit "e3s", which matches nothing.
    while (digits < text.size() && (std::isdigit(static_cast<unsigned char>(text[digits])) || text[digits] == '.'))
        ++digits;
    if (digits == 0)
        return std::nullopt;
    const std::string number = text.substr(0, digits);
    const std::string unit = text.substr(digits);
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    // strtod must use up the whole number: "1.2.3" stops at the second dot and is refused, as is a
    // run of digits so long that it becomes infinity.
    if (end != number.c_str() + number.size() || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    for (const Unit& u : units)
        if (unit == u.name)
            return value * u.scale;
    return std::nullopt;
}

bool EndsWithExtension(const std::string& name)
{
    // sizeof counts the closing zero byte, hence the 1. A bare ".h5" is all stem and has no
    // extension.
    const size_t length = sizeof Extension - 1;
    return name.size() > length && name.compare(name.size() - length, length, Extension) == 0;
}

// `name` is "<stem>_<four or more digits><extension>": a part of a series
// recorded to <stem><extension>.
bool IsPartName(const std::string& name, const std::string& stem, const std::string& extension)
{
    // The length test comes first: it keeps name[stem.size()] in range and the subtraction from
    // wrapping, and stops stem and extension from overlapping.
    if (name.size() < stem.size() + 1 + 4 + extension.size() || name.compare(0, stem.size(), stem) != 0 ||
        name[stem.size()] != '_' || name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
        return false;
    // With an empty extension the digits must run to the end, so "run_0001.h5" is no part of
    // "run".
    for (size_t i = stem.size() + 1; i < name.size() - extension.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

}  // namespace

std::optional<SplitEvery> ParseSplitEvery(const std::string& text, std::string& problem)
{
    if (const auto seconds = Scaled(text, {{"ms", 1e-3}, {"s", 1}, {"min", 60}, {"h", 3600}})) {
        if (*seconds * 1e9 < double(MinimumPartNanoseconds)) {
            problem = "a part must last 1s or more";
            return std::nullopt;
        }
        // Keeps the nanoseconds at 1e18 or less, which int64_t can hold.
        if (*seconds > 1e9) {
            problem = "a part cannot last that long";
            return std::nullopt;
        }
        return SplitEvery{int64_t(std::llround(*seconds * 1e9)), 0};
    }
    if (const auto bytes = Scaled(text, {{"B", 1}, {"kB", 1e3}, {"KiB", 1024}, {"MB", 1e6}, {"MiB", 1 << 20},
                                         {"GB", 1e9}, {"GiB", double(1 << 30)}, {"TB", 1e12},
                                         {"TiB", double(uint64_t(1) << 40)}})) {
        if (*bytes < double(MinimumPartBytes)) {
            problem = "a part must hold 1MiB or more";
            return std::nullopt;
        }
        if (*bytes > 1e18) {
            problem = "a part cannot be that large";
            return std::nullopt;
        }
        return SplitEvery{0, uint64_t(std::llround(*bytes))};
    }
    problem = "give a duration (2s, 10min, 1h) or a size (700MB, 1GiB)";
    return std::nullopt;
}

std::string PartPath(const std::string& path, uint64_t number)
{
    char counter[32];
    std::snprintf(counter, sizeof counter, "_%04llu", static_cast<unsigned long long>(number));
    const std::string name = NameOf(path);
    if (EndsWithExtension(name))
        return path.substr(0, path.size() - (sizeof Extension - 1)) + counter + Extension;
    return path + counter;
}

TargetCheck CheckSeries(const std::string& path, Existing existing)
{
    const std::string folder = FolderOf(path);
    // First: too long a name would otherwise be told only as the system's
    // "File name too long", or for a part far into the series.
    const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    // run.h5 is measured as run_99999999.h5, 15 bytes. A pathconf result of -1, no limit or no
    // answer, skips the test.
    const size_t widest = NameOf(PartPath(path, WidestPart)).size();
    if (nameMax > 0 && widest > size_t(nameMax) && !NameOf(path).empty())
        return {TargetProblem::NameTooLong, "the name is too long for its parts' numbers (" +
                                                std::to_string(widest) + " bytes with _99999999, the file system "
                                                "takes " + std::to_string(nameMax) + ")"};
    TargetCheck check = CheckTarget(PartPath(path, 1), existing);
    if (check.problem != TargetProblem::None || NameOf(path).empty())
        return check;
    if (existing == Existing::Replace)
        return {};
    // A later part must not run into a file of an earlier series.
    const std::string name = NameOf(path);
    const bool hasExtension = EndsWithExtension(name);
    // The same cut as PartPath makes, so that the pattern fits the names it would give.
    const std::string stem = hasExtension ? name.substr(0, name.size() - (sizeof Extension - 1)) : name;
    const std::string extension = hasExtension ? Extension : "";
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return {TargetProblem::Unreachable, std::strerror(errno)};
    std::string found;
    while (const dirent* entry = readdir(dir)) {
        // The lowest name in string order is kept, so the message does not depend on the order
        // readdir returns.
        if (IsPartName(entry->d_name, stem, extension) && (found.empty() || found > entry->d_name))
            found = entry->d_name;
    }
    closedir(dir);
    if (!found.empty())
        return {TargetProblem::Exists, found + " exists, and a part of this recording would have its name"};
    return {};
}

std::string NewSeriesId()
{
    // random_device reads the system's random source (getrandom).
    std::random_device random;
    std::string id;
    char hex[9];
    for (int word = 0; word < 4; ++word) {
        // Padding to eight digits keeps leading zeros, so that four words give 32 digits.
        std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(random()));
        id += hex;
    }
    return id;
}

}  // namespace record
