#include "app/ConfigCommands.h"

#include "app/Board.h"
#include "app/OperationLog.h"
#include "device/VELDOX.h"
#include "platform/BusyCursor.h"
#include "platform/Conversions.h"

#include <algorithm>
#include <string>

using platform::IntToHex;

uint32_t ConfigCommands::SendConfigBlock()
{
    platform::BusyCursor busy;
    ConfigSize = ConfigBlockLength;
    const uint32_t result = ADC_SetConfig(Board, ConfigBlock.data(), &ConfigSize);
    // After a failed send the board may run with either block.
    ConfigKnown = result == 0;
    return result;
}

void ConfigCommands::BoardReset()
{
    ConfigKnown = false;
    Calibration = "unknown";
}

void ConfigCommands::SetConfigButtonClick(int rangeItem, bool scan)
{
    log_.AddLog("Configuring...");
    ConfigBlock.fill(0);
    switch (rangeItem) {
    case 0:
    case 1:
        std::fill_n(ConfigBlock.begin(), 16, uint8_t(rangeItem));
        break;
    case 2:
        for (size_t k = 0; k < 8; ++k)
            ConfigBlock[2 * k] = 1;
        break;
    case 3:
        std::fill_n(ConfigBlock.begin(), 8, uint8_t(1));
        break;
    default:
        break;
    }
    std::string ranges = "Ranges:";
    for (size_t channel = 0; channel < 16; ++channel)
        ranges += " " + IntToHex(ConfigBlock[channel], 1);
    log_.AddLog(ranges);
    ConfigBlock[17] = scan ? 0x15 : 0x11;
    ConfigBlock[18] = 0xF0;
    log_.AddLog("Channel config: " + IntToHex(0xF0, 2));
    ConfigBlock[19] = 0;
    if (log_.LogResult(SendConfigBlock(), "from ADC_SetConfig"))
        log_.AddLog("Configured.");
}

void ConfigCommands::WriteStartStopChannelButtonClick()
{
    log_.AddLog("Writing F0 to 1212...");
    uint8_t data = 0xF0;
    log_.LogResult(GenericVendorWrite(Board, 0xD4, 0x1212, 0x1212, 1, &data), "writing 1212");
}

uint32_t ConfigCommands::SetCal(const char* name)
{
    platform::BusyCursor busy;
    return ADC_SetCal(Board, name);
}

void ConfigCommands::Calibrate(const char* calName)
{
    log_.AddLog("Calibrating...");
    Calibration = "unknown";
    if (log_.LogResult(SetCal(calName), "from ADC_SetCal")) {
        Calibration = calName;
        log_.AddLog("Calibrated.");
    }
}

void ConfigCommands::Cal1TO1ButtonClick() { Calibrate(":1TO1:"); }

void ConfigCommands::CalAUTOButtonClick() { Calibrate(":AUTO:"); }

void ConfigCommands::CalULoBHiButtonClick()
{
    log_.AddLog("Calibrating...");
    Calibration = "unknown";
    // Every step runs; "Calibrated." only when none failed.
    bool ok = true;
    ConfigBlock[16] = 1;
    ok &= log_.LogResult(SendConfigBlock(), "from ADC_SetConfig");
    bool loaded = log_.LogResult(SetCal("T:\\LowCal.bin"), "on unipolar cal");
    ConfigBlock[16] = 5;
    ok &= log_.LogResult(SendConfigBlock(), "from ADC_SetConfig");
    loaded &= log_.LogResult(SetCal("T:\\HighCal.bin"), "on bipolar cal");
    ConfigBlock[16] = 0;
    ok &= log_.LogResult(SendConfigBlock(), "from ADC_SetConfig");
    if (loaded)
        Calibration = "T:\\LowCal.bin, T:\\HighCal.bin";
    if (ok && loaded)
        log_.AddLog("Calibrated.");
}

void ConfigCommands::FirmCalButtonClick()
{
    log_.AddLog("Calibrating 1:1 via firmware...");
    uint8_t data = 0x00;
    uint32_t result;
    {
        platform::BusyCursor busy;
        result = GenericVendorWrite(Board, 0xD4, 0, 0xFC, 1, &data);
    }
    Calibration = "unknown";
    if (log_.LogResult(result, "writing FC")) {
        Calibration = "firmware 1:1";
        log_.AddLog("Calibrated.");
    }
}
