/*
 * Builds configuration blocks and runs calibrations through the board, writing progress to the
 * operation log. SetConfigButtonClick starts from a zeroed block, while CalULoBHiButtonClick
 * alters one byte of the last block sent, so the ranges set earlier survive it. Errors are logged
 * by the board; the closing success line appears only when the calls succeeded.
 */
#include "app/ConfigCommands.h"

#include "app/Board.h"
#include "app/OperationLog.h"
#include "platform/Conversions.h"

#include <algorithm>
#include <string>

using platform::IntToHex;

void ConfigCommands::SetConfigButtonClick(int rangeItem, bool scan)
{
    log_.AddLog("Configuring...");
    Board::ConfigBlock block{};
    switch (rangeItem) {
    case 0:
    case 1:
        std::fill_n(block.begin(), 16, uint8_t(rangeItem));
        break;
    case 2:
        // Sets bytes 0, 2, ... 14, which logs as "Ranges: 1 0 1 0 ..." over 16 channels.
        for (size_t k = 0; k < 8; ++k)
            block[2 * k] = 1;
        break;
    case 3:
        std::fill_n(block.begin(), 8, uint8_t(1));
        break;
    // Item -1 leaves all 16 range bytes 0, the same block as item 0.
    default:
        break;
    }
    std::string ranges = "Ranges:";
    for (size_t channel = 0; channel < 16; ++channel)
        ranges += " " + IntToHex(block[channel], 1);
    log_.AddLog(ranges);
    block[17] = scan ? 0x15 : 0x11;
    block[18] = 0xF0;
    log_.AddLog("Channel config: " + IntToHex(0xF0, 2));
    if (board_.SendConfig(block))
        log_.AddLog("Configured.");
}

void ConfigCommands::WriteStartStopChannelButtonClick()
{
    log_.AddLog("Writing F0 to 1212...");
    board_.WriteRegister(0x1212, 0x1212, 0xF0, "writing 1212");
}

void ConfigCommands::Calibrate(const char* calName)
{
    log_.AddLog("Calibrating...");
    if (board_.LoadCalibration(calName))
        log_.AddLog("Calibrated.");
}

void ConfigCommands::Cal1TO1ButtonClick() { Calibrate(":1TO1:"); }

void ConfigCommands::CalAUTOButtonClick() { Calibrate(":AUTO:"); }

void ConfigCommands::CalULoBHiButtonClick()
{
    log_.AddLog("Calibrating...");
    // Every step runs; "Calibrated." only when none failed. Each file goes
    // with the configuration block carrying its selector.
    const auto sendWithSelector = [this](uint8_t selector) {
        Board::ConfigBlock block = board_.LastConfig();
        block[16] = selector;
        return board_.SendConfig(block);
    };
    // Selector 1 must precede the first file and 5 the second; the closing 0 clears byte 16 in the
    // kept block too.
    bool ok = sendWithSelector(1);
    bool loaded = board_.LoadCalibration("T:\\LowCal.bin", "on unipolar cal");
    ok &= sendWithSelector(5);
    // &= always evaluates its right side, where && would skip this load after a failed first one.
    loaded &= board_.LoadCalibration("T:\\HighCal.bin", "on bipolar cal");
    ok &= sendWithSelector(0);
    // Overwrites the name LoadCalibration kept: if only the second file loaded, that name alone
    // would hide the first failure.
    board_.SetCalibration(loaded ? "T:\\LowCal.bin, T:\\HighCal.bin" : "unknown");
    if (ok && loaded)
        log_.AddLog("Calibrated.");
}

void ConfigCommands::FirmCalButtonClick()
{
    log_.AddLog("Calibrating 1:1 via firmware...");
    if (board_.LoadFirmwareCalibration())
        log_.AddLog("Calibrated.");
}
