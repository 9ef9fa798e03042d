/*
 * Presses the main form's configuration, calibration, register, self-test and start buttons and
 * checks the outcome from two sides: the lines the form logs, and the calls and state the
 * simulated board records. Log and trace build up during a test, so a test that wants only its
 * later presses clears them in between. Failures are staged with ForceResult, which makes a named
 * call return a chosen code without doing its work. BlockOf builds an expected configuration block
 * and Bracketed turns it into the trace's text, so one value serves both comparisons.
 */
#include "support/FormFixture.h"

#include "platform/Conversions.h"

#include <QCheckBox>
#include <QLineEdit>

namespace {

using Lines = std::vector<std::string>;
using Block = std::array<uint8_t, 21>;

class ConfigCommandsTest : public FormFixture {};

// Bytes a row doesn't give stay 0, so a short list means zeros for the remaining channels: eight
// ones give channels 0 to 7 a 1 and 8 to 15 a 0. Give at most 16 values; a 17th would land in byte
// 16, the calibration selector.
Block BlockOf(std::initializer_list<uint8_t> ranges, uint8_t scan)
{
    Block block{};
    std::copy(ranges.begin(), ranges.end(), block.begin());
    block[17] = scan;
    block[18] = 0xF0;
    return block;
}

// The block bytes of each ADC_SetConfig call in the trace, as "[..]".
Lines ConfigCallBlocks() { return ArgumentOfEachCall("ADC_SetConfig", 1); }

// Must match the trace's format exactly, two upper-case hex digits per byte with one blank
// between, because the tests compare whole strings: a block starting 1, 0 gives "[01 00 ..".
std::string Bracketed(const Block& block)
{
    std::string text = "[";
    for (size_t i = 0; i < block.size(); ++i)
        text += (i ? " " : "") + platform::IntToHex(block[i], 2);
    return text + "]";
}

struct ControlsCase {
    const char* name;
    int item;  // -1: no range item checked
    bool scan;
    Block block;
    const char* ranges;
};

// The scan box changes one bit of byte 17: 0x15 when checked, 0x11 when not. NoItem expects the
// same block as AllUnipolar, so having no range item checked means all zeros.
const ControlsCase ControlsCases[] = {
    {"AllBipolarScan", 1, true, BlockOf({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0x15),
     "Ranges: 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1"},
    {"AllUnipolar", 0, true, BlockOf({}, 0x15), "Ranges: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"EvenBipolar", 2, true, BlockOf({1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, 0x15),
     "Ranges: 1 0 1 0 1 0 1 0 1 0 1 0 1 0 1 0"},
    {"LowHalfBipolar", 3, true, BlockOf({1, 1, 1, 1, 1, 1, 1, 1}, 0x15), "Ranges: 1 1 1 1 1 1 1 1 0 0 0 0 0 0 0 0"},
    {"NoItem", -1, true, BlockOf({}, 0x15), "Ranges: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"},
    {"AllBipolarNoScan", 1, false, BlockOf({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0x11),
     "Ranges: 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1"},
};

// GoogleTest finds this overload through the row's namespace and prints the row's name in failure
// messages instead of the struct's raw bytes.
void PrintTo(const ControlsCase& row, std::ostream* out) { *out << row.name; }

class SetConfigControlsTest : public ConfigCommandsTest, public ::testing::WithParamInterface<ControlsCase> {};

TEST_P(SetConfigControlsTest, SetConfigBuildsTheBlockFromTheControls)
{
    const ControlsCase& c = GetParam();
    if (c.item >= 0) {
        Form->RangeButtons->button(c.item)->setChecked(true);
    } else {
        // An exclusive group lets go of its checked item only while not exclusive.
        Form->RangeButtons->setExclusive(false);
        // The form must come up with a range item checked, or checkedButton() would be null here.
        Form->RangeButtons->checkedButton()->setChecked(false);
        Form->RangeButtons->setExclusive(true);
    }
    Form->ScanCheck->setChecked(c.scan);
    Form->SetConfigButton->click();
    EXPECT_EQ(Log(), (Lines{"Configuring...", c.ranges, "Channel config: F0", "Configured."}));
    // The same block is checked in three places: the copy the form's board object keeps, the bytes
    // passed in the call, and what the simulated board holds afterwards.
    EXPECT_EQ(c.block, Form->TheBoard->LastConfig());
    EXPECT_EQ(ConfigCallBlocks(), Lines{Bracketed(c.block)});
    EXPECT_EQ(veldox_sim::Config(0), c.block);
}

INSTANTIATE_TEST_SUITE_P(Controls, SetConfigControlsTest, ::testing::ValuesIn(ControlsCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigCommandsTest, SetConfigErrorKeepsTheBlockAndNamesTheCode)
{
    // The largest 32-bit value shows that codes are logged as unsigned; a signed conversion would
    // print -1.
    veldox_sim::ForceResult("ADC_SetConfig", 4294967295u);
    Form->SetConfigButton->click();
    EXPECT_EQ(Log().back(), "Error 4294967295 from ADC_SetConfig.");
    // The forced call stores nothing on the board, so these bytes can only come from the block the
    // form built before calling. No range item was chosen here, so byte 0 being 1 is the form's
    // default range.
    EXPECT_EQ(Form->TheBoard->LastConfig()[0], 1);
    EXPECT_EQ(Form->TheBoard->LastConfig()[18], 0xF0);
}

class ConfigSizeWriteBackTest : public ConfigCommandsTest, public ::testing::WithParamInterface<uint32_t> {};

// Whatever size the library writes back, every call is given 21 again and
// the whole block is cleared before it is built.
TEST_P(ConfigSizeWriteBackTest, EveryCallGetsTheBlocksLengthAndTheWholeBlockIsCleared)
{
    // The values are one below and two above 21, so a size carried over from an earlier call would
    // show up in the trace as 5, 100 or 4096.
    veldox_sim::SetConfigSizeWriteBack(GetParam());
    Form->SetConfigButton->click();
    Form->RangeButtons->button(2)->setChecked(true);
    Form->SetConfigButton->click();
    Form->CalULoBHiButton->click();
    Form->RangeButtons->button(0)->setChecked(true);
    Form->SetConfigButton->click();
    // Three presses of SetConfig and the three blocks of the file calibration.
    EXPECT_EQ(ArgumentOfEachCall("ADC_SetConfig", 2), Lines(6, "21"));
    // Range item 2 left ones in the even channels and the calibration used byte 16. Both must be 0
    // again after the last press with item 0.
    EXPECT_EQ(Form->TheBoard->LastConfig(),
              (std::array<uint8_t, 21>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x15, 0xF0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(WrittenBack, ConfigSizeWriteBackTest, ::testing::Values(5u, 100u, 4096u));

TEST_F(ConfigCommandsTest, UnipolarThenBipolarCalibrationSetsOnlyTheSelector)
{
    // Before any SetConfig: all zero but the selector. The calibration
    // files are not on this machine, so both steps fail and are logged.
    Form->CalULoBHiButton->click();
    Block selector1{}, selector5{}, selector0{};
    selector1[16] = 1;
    selector5[16] = 5;
    // The third block puts the selector back to 0 even though both calibration steps failed.
    EXPECT_EQ(ConfigCallBlocks(), (Lines{Bracketed(selector1), Bracketed(selector5), Bracketed(selector0)}));
    EXPECT_EQ(Log(), (Lines{"Calibrating...", "Error 2 on unipolar cal.", "Error 2 on bipolar cal."}));
    EXPECT_EQ(ArgumentOfEachCall("ADC_SetCal", 1), (Lines{"\"T:\\LowCal.bin\"", "\"T:\\HighCal.bin\""}));

    // After a SetConfig: the configured block with the selector 1, 5, 0;
    // a later SetConfig sends the configured block again.
    Form->SetConfigButton->click();
    // From here the trace holds only the calls of the second calibration and the SetConfig after
    // it.
    veldox_sim::ClearTrace();
    Form->LogList->clear();
    // A forced 0 lets both steps succeed without the calibration files.
    veldox_sim::ForceResult("ADC_SetCal", 0);
    Form->CalULoBHiButton->click();
    Block configured = BlockOf({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 0x15);
    Block lo = configured, hi = configured;
    lo[16] = 1;
    hi[16] = 5;
    Form->SetConfigButton->click();
    // The third block is the calibration restoring selector 0, the fourth is the SetConfig press;
    // they are equal because the calibration changes only byte 16.
    EXPECT_EQ(ConfigCallBlocks(), (Lines{Bracketed(lo), Bracketed(hi), Bracketed(configured), Bracketed(configured)}));
    EXPECT_EQ(Log()[0], "Calibrating...");
    EXPECT_EQ(Log()[1], "Calibrated.");
}

TEST_F(ConfigCommandsTest, ModeCalibrationsLogCalibratedOnlyWhenTheBoardTookThem)
{
    Form->Cal1TO1Button->click();
    Form->CalAUTOButton->click();
    veldox_sim::ForceResult("ADC_SetCal", 4294967295u);
    Form->Cal1TO1Button->click();
    // The firmware calibration goes out as a vendor write, not through ADC_SetCal, so the result
    // forced above doesn't reach it and it still succeeds.
    Form->FirmCalButton->click();
    EXPECT_EQ(Log(), (Lines{"Calibrating...", "Calibrated.", "Calibrating...", "Calibrated.", "Calibrating...",
                            "Error 4294967295 from ADC_SetCal.", "Calibrating 1:1 via firmware...", "Calibrated."}));
    EXPECT_EQ(veldox_sim::CalibrationsLoaded(0), (Lines{":1TO1:", ":AUTO:"})) << "the failed one loaded nothing";
    EXPECT_EQ(Calls().back(), "GenericVendorWrite(0, 0xD4, 0x0, 0xFC, 1, [00]) = 0");
}

struct RegisterWriteCase {
    const char* name;
    // A pointer to member, because the table is built before a test's form exists; the test
    // applies it to its own form.
    QPushButton* TMainForm::*button;
    Lines log;
    const char* call;
    uint32_t value, index;
    uint8_t data;
};

const RegisterWriteCase RegisterWriteCases[] = {
    {"Drop1F", &TMainForm::Drop1FButton, {"Writing 00 to 1F...", "Wrote."},
     "GenericVendorWrite(0, 0xD4, 0x0, 0x1F, 1, [00]) = 0", 0, 0x1F, 0x00},
    {"Raise1F", &TMainForm::Raise1FButton, {"Writing 02 to 1F...", "Wrote."},
     "GenericVendorWrite(0, 0xD4, 0x0, 0x1F, 1, [02]) = 0", 0, 0x1F, 0x02},
    {"WriteFF", &TMainForm::WriteFFButton, {"Writing 00 to FF...", "Wrote."},
     "GenericVendorWrite(0, 0xD4, 0x0, 0xFF, 1, [00]) = 0", 0, 0xFF, 0x00},
    // The start/end channel write has no closing line when it succeeds.
    {"WriteStartEndChannels", &TMainForm::WriteStartStopChannelButton, {"Writing F0 to 1212..."},
     "GenericVendorWrite(0, 0xD4, 0x1212, 0x1212, 1, [F0]) = 0", 0x1212, 0x1212, 0xF0},
};

void PrintTo(const RegisterWriteCase& row, std::ostream* out) { *out << row.name; }

class RegisterWriteTest : public ConfigCommandsTest, public ::testing::WithParamInterface<RegisterWriteCase> {};

TEST_P(RegisterWriteTest, OneByteWritesReachTheirRegisters)
{
    const RegisterWriteCase& c = GetParam();
    (Form.get()->*c.button)->click();
    EXPECT_EQ(Log(), c.log);
    EXPECT_EQ(Calls(), Lines{c.call});
    // A register never written also reads 0, so for the rows that write 00 the traced call above
    // is the real proof; this check tells more for 02 and F0.
    EXPECT_EQ(veldox_sim::Register(0, c.value, c.index), c.data);
}

INSTANTIATE_TEST_SUITE_P(Registers, RegisterWriteTest, ::testing::ValuesIn(RegisterWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigCommandsTest, GpifModeChangesLogTheBoardsRefusal)
{
    // The forced result holds for both presses: the refusal of the first mode change doesn't keep
    // the second from being sent.
    veldox_sim::ForceResult("ADC_BulkMode", 4294967295u);
    Form->GPIFContButton->click();
    Form->GPIFTCEButton->click();
    EXPECT_EQ(Log(), (Lines{"Setting GPIF to continuous...", "Error 4294967295 from ADC_BulkMode.",
                            "Setting GPIF to block...", "Error 4294967295 from ADC_BulkMode."}));
    EXPECT_EQ(Calls(), (Lines{"ADC_BulkMode(0, 1) = 4294967295", "ADC_BulkMode(0, 0) = 4294967295"}));
}

struct SelfTestCase {
    const char* name;
    // An int rather than a byte, so that -1 stays distinct from 0xFF. The untouched row expects
    // #FF, the value the form's byte has when the read leaves it alone.
    int selfTest;      // -1: the read succeeds without writing the byte
    uint32_t failure;  // forced result of the read, 0: none
    const char* line;
};

const SelfTestCase SelfTestCases[] = {
    {"Pass", 0x00, 0, "Addr/data line test: Pass."},
    {"Hardware", 0x01, 0, "Addr/data line test: Hardware Failure."},
    {"Skipped", 0xFE, 0, "Addr/data line test: Test Skipped."},
    {"Firmware", 0x0A, 0, "Addr/data line test: Firmware Failure #0A."},
    {"UntouchedByte", -1, 0, "Addr/data line test: Firmware Failure #FF."},
    {"FailedRead", 0x00, 4294967295u, "Error 4294967295 in req 91h."},
};

void PrintTo(const SelfTestCase& row, std::ostream* out) { *out << row.name; }

class SelfTestResultTest : public ConfigCommandsTest, public ::testing::WithParamInterface<SelfTestCase> {};

TEST_P(SelfTestResultTest, AddressDataTestResult)
{
    const SelfTestCase& c = GetParam();
    if (c.selfTest >= 0)
        veldox_sim::SetSelfTestResult(uint8_t(c.selfTest));
    else
        veldox_sim::ForceResult("GenericVendorRead", 0);
    // FailedRead stores 0x00, the passing value, yet expects the error line: a failed read gives
    // no verdict.
    if (c.failure)
        veldox_sim::ForceResult("GenericVendorRead", c.failure);
    Form->AddrDataTestButton->click();
    EXPECT_EQ(Log(), (Lines{"Checking test result...", c.line}));
    // Asserted, not expected, because the next line indexes the first entry.
    ASSERT_EQ(veldox_sim::Trace().size(), 1u);
    EXPECT_EQ(veldox_sim::Trace()[0].args.at(0), "4294967293");
}

INSTANTIATE_TEST_SUITE_P(Results, SelfTestResultTest, ::testing::ValuesIn(SelfTestCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Standard start sequence -----------------------------------------------------------

const Lines StartSequenceHead = {"Start sequence...", "Closing all devices...", "Calibrating...", "Calibrated.",
                                 "Configuring...", "Ranges: 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1", "Channel config: F0"};
// Kept apart from the head because the outcome of the configuration step, and the optional channel
// write, are logged between the two.
const Lines GoAndClock = {"Starting...", "Clearing FIFO(and aborting stream)...", "Cleared using VELDOX_ClearFIFO.",
                          "Cleared using GVW$38.", "OK!", "Clock 10000Hz."};

// Lets a test spell out only the lines that differ from the usual sequence.
Lines Join(std::initializer_list<Lines> parts)
{
    Lines all;
    for (const Lines& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(ConfigCommandsTest, StartSequenceRunsEveryStepInOrder)
{
    Form->Capture.CaptureState = CaptureLog::Ready;
    Form->StartButton->click();
    EXPECT_EQ(Log(), Join({StartSequenceHead, {"Configured."}, GoAndClock, {"Started."}}));
    EXPECT_EQ(Form->Capture.CaptureState, CaptureLog::Idle);
    EXPECT_EQ(Form->Capture.CaptureIndex, 0);
    EXPECT_TRUE(veldox_sim::StreamRunning(0));

    // Pressed again: every step again, the re-enumeration included.
    Form->LogList->clear();
    veldox_sim::ClearTrace();
    // The first stream is still running at this press, and the log must come out the same.
    Form->StartButton->click();
    EXPECT_EQ(Log(), Join({StartSequenceHead, {"Configured."}, GoAndClock, {"Started."}}));
    EXPECT_EQ(Calls().at(0), "VELDOX_CloseDevice(0) = 0");
}

TEST_F(ConfigCommandsTest, StartSequenceWritesTheChannelRegisterAfterAPause)
{
    Form->WriteCHFirst->setChecked(true);
    std::vector<std::chrono::milliseconds> pauses;
    // Replaces the pause, so the test records the requested length without waiting for it. The
    // register still reading 0 inside the hook, and F0 at the end, fixes the order of pause and
    // write.
    Form->Start->StartPause = [&pauses](std::chrono::milliseconds pause) {
        pauses.push_back(pause);
        EXPECT_EQ(veldox_sim::Register(0, 0x1212, 0x1212), 0) << "the write comes after the pause";
    };
    Form->StartButton->click();
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::seconds(1)});
    EXPECT_EQ(Log(), Join({StartSequenceHead, {"Configured.", "Writing F0 to 1212..."}, GoAndClock, {"Started."}}));
    EXPECT_EQ(veldox_sim::Register(0, 0x1212, 0x1212), 0xF0);
}

TEST_F(ConfigCommandsTest, StartSequenceGoesOnAfterAFailingStep)
{
    veldox_sim::ForceResult("ADC_SetConfig", 31);
    Form->StartButton->click();
    EXPECT_EQ(Log(),
              Join({StartSequenceHead, {"Error 31 from ADC_SetConfig."}, GoAndClock, {"Started with 1 error."}}));
    EXPECT_TRUE(veldox_sim::StreamRunning(0));

    // Only the log is cleared; the forced ADC_SetConfig result stays. Each start counts its errors
    // afresh, so the second gives 1 + 1 = 2, not 3.
    Form->LogList->clear();
    veldox_sim::ForceResult("ADC_SetCal", 31);
    Form->StartButton->click();
    EXPECT_EQ(Log().back(), "Started with 2 errors.");
}

TEST_F(ConfigCommandsTest, StartSequenceStopsAtARateThatIsNoNumber)
{
    // The rate is parsed before the first step, so not even the sequence's opening line is logged
    // and the board gets no call.
    Form->editRate->setText("abc");
    Form->StartButton->click();
    EXPECT_EQ(Shown(), Lines{"'abc' is not a valid floating point value."});
    EXPECT_EQ(Log(), Lines{}) << "no step runs";
    EXPECT_TRUE(Calls().empty());
}

}  // namespace
