// Each of the eleven library functions failing, with all bits set and with a
// small code: every command and the standard start sequence log what they
// log for that failure, make all their calls, and the panel goes on working.
#include "app/MainUnit.h"
#include "veldox_sim.h"
#include "veldox_results.h"

#include <QCoreApplication>
#include <QListWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct Fault {
    const char* function;  // nullptr: nothing fails
    uint32_t code;
};

// What a call of `function` returns under `fault`; `normal` when it is not
// the failing one.
uint32_t Result(const Fault& fault, const char* function, uint32_t normal = 0)
{
    return fault.function && std::string(fault.function) == function ? fault.code : normal;
}

std::string Dec(uint32_t value) { return std::to_string(value); }

Lines operator+(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Lines Repeat(const std::string& line, size_t times) { return Lines(times, line); }

// ---- What each command logs under a fault, and the calls it makes -------------------

Lines ClockLine(const Fault& f)
{
    const uint32_t r = Result(f, "CTR_StartOutputFreq");
    return {r == 0 ? "Clock set." : "Error " + Dec(r) + " setting clock."};
}

Lines GoAndClock(const Fault& f)
{
    const uint32_t r = Result(f, "ADC_BulkContinuousCallbackStartClocked");
    return Lines{"Starting...", "Clearing FIFO(and aborting stream)...", "Cleared using VELDOX_ClearFIFO.",
                 "Cleared using GVW$38."} +
           (r == 0 ? Lines{"OK!", "Clock 10000Hz."}
                   : Lines{"Error " + Dec(r) + " from ADC_BulkContinuousCallbackStartClocked."});
}

// The end status is what the library writes back; a failing end call writes
// nothing, so the status stays 0.
Lines EndSequence(const Fault& f) { return Lines{"Ending...", "Ended.", "Clock 0..."} + ClockLine(f); }
Lines AbortAndClear(const Fault&) { return {"Clearing FIFO(and aborting stream)...", "Cleared."}; }
Lines StartClock(const Fault& f) { return Lines{"Clock 10000Hz..."} + ClockLine(f); }
Lines StopClock(const Fault& f) { return Lines{"Clock 0..."} + ClockLine(f); }
Lines HotPlug(const Fault&) { return {"Closing all devices..."}; }

Lines SetConfig(const Fault& f)
{
    const uint32_t r = Result(f, "ADC_SetConfig");
    return {"Configuring...", "Ranges: 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "Channel config: F0",
            r == 0 ? "Configured." : "Error " + Dec(r) + " from ADC_SetConfig."};
}

Lines WriteStartEndChannels(const Fault&) { return {"Writing F0 to 1212..."}; }
Lines Calibrate(const Fault&) { return {"Calibrating...", "Calibrated."}; }

// The calibration files do not exist here: the board answers "file not found".
Lines CalibrateFromFiles(const Fault& f)
{
    const uint32_t r = Result(f, "ADC_SetCal", veldox_sim::kFileNotFound);
    return {"Calibrating...", "Error " + Dec(r) + " on unipolar cal.", "Error " + Dec(r) + " on bipolar cal.",
            "Calibrated."};
}

Lines FirmwareCal(const Fault&) { return {"Calibrating 1:1 via firmware...", "Calibrated."}; }
Lines Drop1F(const Fault&) { return {"Writing 00 to 1F...", "Wrote."}; }
Lines Raise1F(const Fault&) { return {"Writing 02 to 1F...", "Wrote."}; }
Lines WriteFF(const Fault&) { return {"Writing 00 to FF...", "Wrote."}; }
Lines GpifContinuous(const Fault&) { return {"Setting GPIF to continuous...", "Set GPIF."}; }
Lines GpifBlock(const Fault&) { return {"Setting GPIF to block...", "Set GPIF."}; }

Lines AddrDataTest(const Fault& f)
{
    const uint32_t r = Result(f, "GenericVendorRead");
    return {"Checking test result...", r == 0 ? "Addr/data line test: Pass." : "Error " + Dec(r) + " in req 91h."};
}

Lines StartSequence(const Fault& f)
{
    return Lines{"Start sequence..."} + HotPlug(f) + Calibrate(f) + SetConfig(f) + GoAndClock(f) +
           Lines{"Started."};
}

const Lines GoAndClockCalls = {"VELDOX_ClearFIFO", "GenericVendorWrite", "ADC_BulkContinuousCallbackStartClocked"};
const Lines HotPlugCalls = Repeat("VELDOX_CloseDevice", 16) + Lines{"GetDevices"};

struct Command {
    const char* caption;
    platform::TButton* TMainForm::*button;
    Lines (*expectedLog)(const Fault&);
    // Names of the functions called, in order: the same whatever fails.
    Lines calls;
};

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

const char* const Functions[] = {
    "GetDevices",       "VELDOX_CloseDevice",  "ADC_SetConfig",      "ADC_SetCal",
    "ADC_BulkMode",     "ADC_BulkContinuousCallbackStartClocked",  "ADC_BulkContinuousEnd",
    "VELDOX_ClearFIFO", "CTR_StartOutputFreq", "GenericVendorWrite", "GenericVendorRead",
};

std::vector<Fault> AllFaults()
{
    std::vector<Fault> faults{{nullptr, 0}};
    for (const char* function : Functions) {
        faults.push_back({function, 4294967295u});
        faults.push_back({function, 1});
    }
    return faults;
}

bool AnyDot(const QImage& screen)
{
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x)
            if ((screen.pixel(x, y) & 0xFFFFFF) != 0)
                return true;
    return false;
}

void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << (fault.function ? fault.function : "nothing") << " fails with " << fault.code;
}

class FaultTableTest : public ::testing::TestWithParam<Fault> {
protected:
    void SetUp() override
    {
        veldox_sim::Reset();
        // Streams deliver only when a test steps them.
        veldox_sim::UseVirtualClock(true);
        platform::SetErrorDisplay([this](const std::string& text) { Shown.push_back(text); });
    }

    void TearDown() override
    {
        platform::SetErrorDisplay(nullptr);
        veldox_sim::Reset();
    }

    void Force() const
    {
        if (GetParam().function)
            veldox_sim::ForceResult(GetParam().function, GetParam().code);
    }

    static Lines Log(const TMainForm& form, int from)
    {
        Lines lines;
        for (int row = from; row < form.LogList->count(); ++row)
            lines.push_back(form.LogList->item(row)->text().toStdString());
        return lines;
    }

    static Lines CalledFunctions()
    {
        Lines names;
        for (const veldox_sim::TraceEntry& entry : veldox_sim::Trace())
            names.push_back(entry.function);
        return names;
    }

    Lines Shown;
};

TEST_P(FaultTableTest, EveryCommandLogsTheFailureAndThePanelGoesOn)
{
    const Fault fault = GetParam();
    Force();
    auto form = std::make_unique<TMainForm>();
    form->show();
    QCoreApplication::processEvents();
    // A failing GetDevices still answers non-zero: the board counts as found.
    ASSERT_TRUE(form->Panel1->isEnabled());
    ASSERT_EQ(form->LogList->count(), 0);

    for (const Command& command : Commands) {
        SCOPED_TRACE(command.caption);
        const int before = form->LogList->count();
        veldox_sim::ClearTrace();
        ((*form).*command.button)->Click();
        EXPECT_EQ(Log(*form, before), command.expectedLog(fault));
        EXPECT_EQ(CalledFunctions(), command.calls);
    }
    EXPECT_EQ(Shown, Lines{}) << "no command raised an error";

    // The same panel works once the library answers again.
    veldox_sim::ClearForcedResults();
    int before = form->LogList->count();
    form->ClockGoButton->Click();
    EXPECT_EQ(Log(*form, before), GoAndClock({nullptr, 0}));
    BufferLock->Wait();
    const uint32_t counted = BlockCount;
    BufferLock->Release();
    ASSERT_EQ(veldox_sim::StepBlocks(0, 16), 16u);
    QCoreApplication::sendPostedEvents(form.get(), platform::TMessageEvent::EventType);
    EXPECT_EQ(form->BlockLabel->Caption(), std::to_string(counted + 16));
    EXPECT_TRUE(AnyDot(form->MainPaint->Surface())) << "the blocks reach the screen";
    before = form->LogList->count();
    form->EndButton->Click();
    EXPECT_EQ(Log(*form, before), EndSequence({nullptr, 0}));

    // Closing while the library fails again.
    Force();
    form.reset();
    EXPECT_EQ(MainForm, nullptr);
    EXPECT_EQ(Shown, Lines{});
}

std::string RowName(const ::testing::TestParamInfo<Fault>& info)
{
    if (!info.param.function)
        return "NothingFails";
    return std::string(info.param.function) + (info.param.code == 4294967295u ? "_AllBitsSet" : "_Code1");
}

INSTANTIATE_TEST_SUITE_P(AllFunctions, FaultTableTest, ::testing::ValuesIn(AllFaults()), RowName);

}  // namespace
