/*
 * Turns the VELDOX_SIM_* environment variables into one Settings value. ReadSettings passes the
 * numeric ones through NumberVariable, which relies on ParseNumber and a per-variable maximum,
 * while the forced results go through their own list parser. A bad value costs only itself: it is
 * reported through Warn and replaced by its default, or skipped if it is a list entry, and reading
 * goes on. Nothing is kept between calls, so each call reflects the environment at that moment.
 */
#include "environment.h"

#include "model.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string_view>

namespace veldox_sim::internal {

namespace {

// The functions of device/VELDOX.h, which VELDOX_SIM_FAIL may name.
const char* const kFunctionNames[] = {
    "GetDevices", "VELDOX_CloseDevice", "ADC_SetConfig", "ADC_SetCal",
    "ADC_BulkMode", "ADC_BulkContinuousCallbackStartClocked", "ADC_BulkContinuousEnd",
    "VELDOX_ClearFIFO", "CTR_StartOutputFreq", "GenericVendorWrite", "GenericVendorRead",
};

// An unsigned whole number, decimal or 0x hex, and nothing else: no sign,
// no blank, no suffix (strtoull would take " -1" as 2^64 - 1, and "010" as 8).
std::optional<uint64_t> ParseNumber(std::string_view text)
{
    int base = 10;
    // The prefix counts only when something follows it: a bare "0x" stays decimal, stops at the
    // 'x' and is refused.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    // from_chars skips no blanks and takes no "0x" itself, hence the stripping above. A value past
    // 64 bits sets `error`; "12ms" leaves `stop` at the 'm'.
    const auto [stop, error] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
    return value;
}

// The number in variable `name`, when it is set, parses and is at most `max`;
// else `fallback`, with a warning naming the value, what it should be
// (`expected`) and what is used instead (`fallbackText`).
template <class T>
T NumberVariable(const char* name, uint64_t max, T fallback, const char* expected, const char* fallbackText)
{
    const char* text = std::getenv(name);
    // Unset is silent, but a variable set to an empty string fails to parse and is warned about.
    if (!text) return fallback;
    const std::optional<uint64_t> n = ParseNumber(text);
    // `max` must fit in T, or the cast would wrap: without the 0xFF limit, 256 would become 0 in a
    // uint8_t.
    if (n && *n <= max) return static_cast<T>(*n);
    Warn(std::string(name) + "=\"" + text + "\" is not " + expected + "; using " + fallbackText);
    return fallback;
}

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// "ADC_SetConfig=31, ADC_SetCal=2": entries that do not parse are reported and skipped.
ForcedResults ForcedResultsVariable()
{
    ForcedResults forced;
    const char* text = std::getenv("VELDOX_SIM_FAIL");
    if (!text) return forced;
    const std::string list = text;
    size_t pos = 0;
    // `<=` lets `pos` equal the size, as after a trailing comma, where substr still gives an empty
    // item; one further it would throw.
    while (pos <= list.size()) {
        const size_t comma = std::min(list.find(',', pos), list.size());
        const std::string item = Trim(list.substr(pos, comma - pos));
        // Moves on before the `continue`s below, which would otherwise loop on the same item
        // forever.
        pos = comma + 1;
        if (item.empty()) continue;
        const size_t eq = item.find('=');
        const std::string name = Trim(item.substr(0, eq));
        // Without '=' the whole item is the name and the code is empty, so the entry is refused.
        const std::string codeText = eq == std::string::npos ? std::string() : Trim(item.substr(eq + 1));
        const std::optional<uint64_t> code = ParseNumber(codeText);
        const bool known = std::any_of(std::begin(kFunctionNames), std::end(kFunctionNames),
                                       [&](const char* f) { return name == f; });
        if (!code || *code > UINT32_MAX || !known) {
            Warn("VELDOX_SIM_FAIL entry '" + item + "' is not FUNCTION=CODE with a function of VELDOX.h; ignored");
            continue;
        }
        // A function listed twice keeps its last code.
        forced[name] = static_cast<uint32_t>(*code);
    }
    return forced;
}

}  // namespace

void Warn(const std::string& message) { std::fprintf(stderr, "libveldox (simulated): %s\n", message.c_str()); }

Settings ReadSettings()
{
    Settings s;
    s.seed = NumberVariable<uint64_t>("VELDOX_SIM_SEED", UINT64_MAX, model::kDefaultSeed,
                                      "a whole number, decimal or 0x hex", "the default seed");
    s.boardCount = NumberVariable<uint32_t>("VELDOX_SIM_BOARDS", kMaxBoards, 1, "a board count from 0 to 16", "1");
    s.selfTest = NumberVariable<uint8_t>("VELDOX_SIM_SELFTEST", 0xFF, 0, "a byte value from 0 to 255", "0x00");
    // The limit keeps the cast non-negative, so -1 can only come from the fallback.
    s.overflowAfter = NumberVariable<int64_t>("VELDOX_SIM_OVERFLOW_AFTER", INT64_MAX, -1,
                                              "a block count (0 or more)", "the default, no overflow");
    s.unplugAfter = NumberVariable<int64_t>("VELDOX_SIM_UNPLUG_AFTER", INT64_MAX, -1,
                                            "a block count (0 or more)", "the default, never pulled");
    s.forced = ForcedResultsVariable();
    if (const char* path = std::getenv("VELDOX_SIM_TRACE")) s.tracePath = path;
    const char* replayPath = std::getenv("VELDOX_SIM_REPLAY");
    // An empty value counts as unset here, with no warning.
    if (replayPath && *replayPath) {
        std::string why;
        s.replay = ReadReplay(replayPath, why);
        if (!s.replay)
            Warn(std::string("VELDOX_SIM_REPLAY=\"") + replayPath + "\" is " + why + "; using the synthetic signals");
    }
    return s;
}

}  // namespace veldox_sim::internal
