// Each of the eleven library functions failing, with all bits set and with a
// small code: every command and the standard start sequence log what they
// log for that failure, make all their calls, and the panel goes on working.
#include "support/FormFixture.h"

#include "veldox_results.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// One row of the fault table: a library function and the code it is made to return. The row
// {nullptr, 0} is also used as the fault-free expectation once the library answers again.
struct Fault {
    const char* function;  // nullptr: nothing fails
    uint32_t code;
};

// What a call of `function` returns under `fault`; `normal` when it is not
// the failing one.
uint32_t Result(const Fault& fault, const char* function, uint32_t normal = 0)
{
    // The null test comes first because building a std::string from a null pointer is undefined.
    // The comparison is by content, so it does not matter that equal names come from different
    // literals.
    return fault.function && std::string(fault.function) == function ? fault.code : normal;
}

std::string Dec(uint32_t value) { return std::to_string(value); }

// Joins expected steps in the order they are logged. The left side is taken by value, so a chain
// such as HotPlug(f) + Calibrate(f) extends temporaries and leaves the operands alone.
Lines operator+(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Lines Repeat(const std::string& line, size_t times) { return Lines(times, line); }

// ---- What each command logs under a fault, and the calls it makes -------------------

Lines ClockLine(const Fault& f)
{
    // Starting and stopping the clock share this closing line, since both go through
    // CTR_StartOutputFreq; only the line before it names the rate.
    const uint32_t r = Result(f, "CTR_StartOutputFreq");
    return {r == 0 ? "Clock set." : "Error " + Dec(r) + " setting clock."};
}

// The closing line of a step when `function` succeeds, else its error line.
std::string StepLine(const Fault& f, const char* function, const std::string& success, const std::string& failedStep)
{
    const uint32_t r = Result(f, function);
    return r == 0 ? success : "Error " + Dec(r) + " " + failedStep + ".";
}

// No step stops the next. With GenericVendorWrite failing with 1, the log has "Error 1 from
// GVW$38." and still ends with "OK!" and "Clock 10000Hz.". Only a failed start replaces those two
// closing lines, with a single error line.
Lines GoAndClock(const Fault& f)
{
    return Lines{"Starting...", "Clearing FIFO(and aborting stream)...",
                 StepLine(f, "VELDOX_ClearFIFO", "Cleared using VELDOX_ClearFIFO.", "from VELDOX_ClearFIFO"),
                 StepLine(f, "GenericVendorWrite", "Cleared using GVW$38.", "from GVW$38")} +
           (Result(f, "ADC_BulkContinuousCallbackStartClocked") == 0
                ? Lines{"OK!", "Clock 10000Hz."}
                : Lines{StepLine(f, "ADC_BulkContinuousCallbackStartClocked", "",
                                 "from ADC_BulkContinuousCallbackStartClocked")});
}

// Without a stream the end status stays 0.
Lines EndSequence(const Fault& f)
{
    // The clock is set to 0 even when ending the stream fails, so an error from
    // ADC_BulkContinuousEnd is followed by the usual clock lines.
    return Lines{"Ending...", StepLine(f, "ADC_BulkContinuousEnd", "Ended.", "from ADC_BulkContinuousEnd"),
                 "Clock 0..."} +
           ClockLine(f);
}
Lines AbortAndClear(const Fault& f)
{
    return {"Clearing FIFO(and aborting stream)...",
            StepLine(f, "VELDOX_ClearFIFO", "Cleared.", "from VELDOX_ClearFIFO")};
}
Lines StartClock(const Fault& f) { return Lines{"Clock 10000Hz..."} + ClockLine(f); }
Lines StopClock(const Fault& f) { return Lines{"Clock 0..."} + ClockLine(f); }
Lines HotPlug(const Fault&) { return {"Closing all devices..."}; }

Lines SetConfig(const Fault& f)
{
    // The ranges and the channel config are logged before the result is known, so those lines are
    // the same under every fault.
    const uint32_t r = Result(f, "ADC_SetConfig");
    return {"Configuring...", "Ranges: 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "Channel config: F0",
            r == 0 ? "Configured." : "Error " + Dec(r) + " from ADC_SetConfig."};
}

Lines WriteStartEndChannels(const Fault& f)
{
    Lines lines{"Writing F0 to 1212..."};
    // Success adds no closing line here, unlike the other writes: the log then holds the opening
    // line alone.
    if (Result(f, "GenericVendorWrite") != 0)
        lines.push_back(StepLine(f, "GenericVendorWrite", "", "writing 1212"));
    return lines;
}
Lines Calibrate(const Fault& f)
{
    return {"Calibrating...", StepLine(f, "ADC_SetCal", "Calibrated.", "from ADC_SetCal")};
}

// The calibration files do not exist here: the board answers "file not found".
Lines CalibrateFromFiles(const Fault& f)
{
    const uint32_t r = Result(f, "ADC_SetCal", veldox_sim::kFileNotFound);
    // The configuration is sent three times: before, between and after the two calibrations. If
    // ADC_SetConfig fails with 1, its error line therefore appears three times and the log has six
    // lines; otherwise it has three. A fault on ADC_SetCal changes only the code in the two
    // calibration lines.
    const uint32_t c = Result(f, "ADC_SetConfig");
    Lines config = c == 0 ? Lines{} : Lines{"Error " + Dec(c) + " from ADC_SetConfig."};
    return Lines{"Calibrating..."} + config + Lines{"Error " + Dec(r) + " on unipolar cal."} + config +
           Lines{"Error " + Dec(r) + " on bipolar cal."} + config;
}

Lines FirmwareCal(const Fault& f)
{
    // This command and the 1F and FF writes below all call GenericVendorWrite, so one fault shows
    // in each of them; the text after the code ("writing FC", "writing 1F", "writing FF") tells
    // them apart.
    return {"Calibrating 1:1 via firmware...", StepLine(f, "GenericVendorWrite", "Calibrated.", "writing FC")};
}
Lines Drop1F(const Fault& f) { return {"Writing 00 to 1F...", StepLine(f, "GenericVendorWrite", "Wrote.", "writing 1F")}; }
Lines Raise1F(const Fault& f) { return {"Writing 02 to 1F...", StepLine(f, "GenericVendorWrite", "Wrote.", "writing 1F")}; }
Lines WriteFF(const Fault& f) { return {"Writing 00 to FF...", StepLine(f, "GenericVendorWrite", "Wrote.", "writing FF")}; }
Lines GpifContinuous(const Fault& f)
{
    // Both GPIF commands make the same library call and close with the same line; only the opening
    // line shows which mode was asked for.
    return {"Setting GPIF to continuous...", StepLine(f, "ADC_BulkMode", "Set GPIF.", "from ADC_BulkMode")};
}
Lines GpifBlock(const Fault& f)
{
    return {"Setting GPIF to block...", StepLine(f, "ADC_BulkMode", "Set GPIF.", "from ADC_BulkMode")};
}

Lines AddrDataTest(const Fault& f)
{
    const uint32_t r = Result(f, "GenericVendorRead");
    return {"Checking test result...", r == 0 ? "Addr/data line test: Pass." : "Error " + Dec(r) + " in req 91h."};
}

Lines StartSequence(const Fault& f)
{
    // The sequence is expected to log exactly what the single commands log, in this order, so a
    // change to one command's lines carries over to this expectation.
    const Lines steps = HotPlug(f) + Calibrate(f) + SetConfig(f) + GoAndClock(f);
    // rfind with position 0 matches only at the start of a line, so the word "Error" further in
    // does not count. For example, ADC_SetCal failing gives one such line and the summary "Started
    // with 1 error.", while a fault on CTR_StartOutputFreq, which the sequence does not call,
    // leaves "Started.".
    const auto errors = std::count_if(steps.begin(), steps.end(), [](const std::string& line) {
        return line.rfind("Error ", 0) == 0 || line == "No devices found.";
    });
    const std::string summary = errors == 0   ? "Started."
                                : errors == 1 ? "Started with 1 error."
                                              : "Started with " + Dec(uint32_t(errors)) + " errors.";
    return Lines{"Start sequence..."} + steps + Lines{summary};
}

// These two lists must stay above Commands: objects in one source file are initialised in order of
// definition, and the table copies from them.
const Lines GoAndClockCalls = {"VELDOX_ClearFIFO", "GenericVendorWrite", "ADC_BulkContinuousCallbackStartClocked"};
// Seventeen calls: one close for each of 16 device numbers, then a single search. A failing close
// does not cut the run short.
const Lines HotPlugCalls = Repeat("VELDOX_CloseDevice", 16) + Lines{"GetDevices"};

// One button with what a click must log and call. The button is a pointer to member, so the table
// can be built before any form exists and is applied to the form of the running test. The caption
// only labels a failure message; it is not compared with the button's text.
struct Command {
    const char* caption;
    QPushButton* TMainForm::*button;
    Lines (*expectedLog)(const Fault&);
    // Names of the functions called, in order: the same whatever fails.
    Lines calls;
};

// The test clicks these in table order on one panel, so each command also runs in whatever state
// the commands before it left.
const Command Commands[] = {
    {"Go && Clock", &TMainForm::ClockGoButton, GoAndClock, GoAndClockCalls},
    {"End Sequence", &TMainForm::EndButton, EndSequence, {"ADC_BulkContinuousEnd", "CTR_StartOutputFreq"}},
    {"Abort && Clear", &TMainForm::AbortClearButton, AbortAndClear, {"VELDOX_ClearFIFO"}},
    {"Start Clock", &TMainForm::StartClockButton, StartClock, {"CTR_StartOutputFreq"}},
    {"Stop Clock", &TMainForm::StopClockButton, StopClock, {"CTR_StartOutputFreq"}},
    {"HotPlugButton", &TMainForm::HotPlugButton, HotPlug, HotPlugCalls},
    {"SetConfig", &TMainForm::SetConfigButton, SetConfig, {"ADC_SetConfig"}},
    {"write s/e CHs", &TMainForm::WriteStartStopChannelButton, WriteStartEndChannels, {"GenericVendorWrite"}},
    {"SetCal :1TO1:", &TMainForm::Cal1TO1Button, Calibrate, {"ADC_SetCal"}},
    {"SetCal :AUTO:", &TMainForm::CalAUTOButton, Calibrate, {"ADC_SetCal"}},
    {"SetCal Unip Lo, Bip Hi", &TMainForm::CalULoBHiButton, CalibrateFromFiles,
     {"ADC_SetConfig", "ADC_SetCal", "ADC_SetConfig", "ADC_SetCal", "ADC_SetConfig"}},
    {"Firmware Cal 1:1 (FC)", &TMainForm::FirmCalButton, FirmwareCal, {"GenericVendorWrite"}},
    {"1F 00", &TMainForm::Drop1FButton, Drop1F, {"GenericVendorWrite"}},
    {"1F 02", &TMainForm::Raise1FButton, Raise1F, {"GenericVendorWrite"}},
    {"Write FF", &TMainForm::WriteFFButton, WriteFF, {"GenericVendorWrite"}},
    {"GPIF Continuous", &TMainForm::GPIFContButton, GpifContinuous, {"ADC_BulkMode"}},
    {"GPIF TC Expire", &TMainForm::GPIFTCEButton, GpifBlock, {"ADC_BulkMode"}},
    {"Check Addr/Data Test Result", &TMainForm::AddrDataTestButton, AddrDataTest, {"GenericVendorRead"}},
    {"Standard Start Sequence", &TMainForm::StartButton, StartSequence,
     HotPlugCalls + Lines{"ADC_SetCal", "ADC_SetConfig"} + GoAndClockCalls},
};

// The spelling must match the names used in the expectations above. A name that differs there
// would make Result answer as if nothing had failed.
const char* const Functions[] = {
    "GetDevices",       "VELDOX_CloseDevice",  "ADC_SetConfig",      "ADC_SetCal",
    "ADC_BulkMode",     "ADC_BulkContinuousCallbackStartClocked",  "ADC_BulkContinuousEnd",
    "VELDOX_ClearFIFO", "CTR_StartOutputFreq", "GenericVendorWrite", "GenericVendorRead",
};

std::vector<Fault> AllFaults()
{
    // The first row fails nothing and checks the expectations themselves. With two codes for each
    // of the eleven functions, the table has 1 + 11 * 2 = 23 rows.
    std::vector<Fault> faults{{nullptr, 0}};
    for (const char* function : Functions) {
        // All 32 bits set must be logged as 4294967295; code that formatted the result as a signed
        // number would log -1 and fail the comparison.
        faults.push_back({function, 4294967295u});
        faults.push_back({function, 1});
    }
    return faults;
}

bool AnyDot(const QImage& screen)
{
    // The mask drops the alpha byte: an opaque black pixel is 0xFF000000 and would otherwise count
    // as a dot.
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if ((screen.pixel(x, y) & 0xFFFFFF) != 0)
                return true;
    return false;
}

// GoogleTest finds this overload by the argument's type and uses it to describe the row in its
// messages. A null function must not be streamed as a C string, hence "nothing".
void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << (fault.function ? fault.function : "nothing") << " fails with " << fault.code;
}

class FaultTableTest : public FormFixture, public ::testing::WithParamInterface<Fault> {
protected:
    // The form starts under the fault too; streams deliver only when a test
    // steps them.
    void SetUp() override
    {
        // The virtual clock and the fault are set before the form is built, so that library calls
        // made while it starts already meet them.
        veldox_sim::UseVirtualClock(true);
        Force();
        CreateForm();
    }

    // Kept apart from SetUp because the test clears the fault midway and needs it back for the
    // close. The fault-free row forces nothing.
    void Force() const
    {
        if (GetParam().function)
            veldox_sim::ForceResult(GetParam().function, GetParam().code);
    }
};

TEST_P(FaultTableTest, EveryCommandLogsTheFailureAndThePanelGoesOn)
{
    const Fault fault = GetParam();
    // A failing GetDevices still answers non-zero: the board counts as found.
    ASSERT_TRUE(Form->Panel1->isEnabled());
    ASSERT_EQ(Form->LogList->count(), 0);

    // One panel through every command in turn.
    for (const Command& command : Commands) {
        SCOPED_TRACE(command.caption);
        // Remembering the line count and clearing the trace limit both comparisons to this one
        // click, though the log goes on growing.
        const int before = Form->LogList->count();
        veldox_sim::ClearTrace();
        (Form.get()->*command.button)->click();
        EXPECT_EQ(Log(before), command.expectedLog(fault));
        EXPECT_EQ(LibraryFunctionsCalled(), command.calls);
    }
    EXPECT_EQ(Shown(), Lines{}) << "no command raised an error";

    // The same panel works once the library answers again.
    veldox_sim::ClearForcedResults();
    int before = Form->LogList->count();
    Form->ClockGoButton->click();
    EXPECT_EQ(Log(before), GoAndClock({nullptr, 0}));
    // The count is not assumed to start at zero, so it is read just before the 16 blocks are
    // stepped and the label is expected to show that value plus 16.
    const uint32_t counted = BlockHandOff::Instance().Snapshot().blockCount;
    ASSERT_EQ(veldox_sim::StepBlocks(0, 16), 16u);
    // Blocks reach the window as queued messages, so the label and the picture are checked only
    // after these are handled.
    DeliverMessages();
    EXPECT_EQ(Form->BlockLabel->text().toStdString(), std::to_string(counted + 16));
    EXPECT_TRUE(AnyDot(Form->MainPaint->grab().toImage())) << "the blocks reach the screen";
    before = Form->LogList->count();
    Form->EndButton->click();
    EXPECT_EQ(Log(before), EndSequence({nullptr, 0}));

    // Closing while the library fails again.
    Force();
    Form.reset();
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_EQ(Shown(), Lines{});
}

std::string RowName(const ::testing::TestParamInfo<Fault>& info)
{
    // GoogleTest accepts only letters, digits and underscores in these names and needs each to be
    // unique. Every code but all bits set gets "_Code1", so a third code in AllFaults would need
    // its own suffix.
    if (!info.param.function)
        return "NothingFails";
    return std::string(info.param.function) + (info.param.code == 4294967295u ? "_AllBitsSet" : "_Code1");
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, FaultTableTest, ::testing::ValuesIn(AllFaults()), RowName);

}  // namespace
