/*
 * Runs single diagnostic requests through the board and logs a line before each and, on success,
 * one after. The register and mode buttons differ only in the arguments they pass to two shared
 * helpers; the line test reads one byte and translates it.
 */
#include "app/DiagnosticCommands.h"

#include "app/Board.h"
#include "app/OperationLog.h"
#include "platform/Conversions.h"

// The texts go only to the log and the numbers only to the board, so a caller must keep each pair
// in agreement. The register is chosen by the request's index, with its value field fixed at 0.
void DiagnosticCommands::WriteRegister(const std::string& valueText, uint8_t value, const std::string& registerText,
                                       uint32_t index)
{
    log_.AddLog("Writing " + valueText + " to " + registerText + "...");
    if (board_.WriteRegister(0, index, value, "writing " + registerText))
        log_.AddLog("Wrote.");
}

void DiagnosticCommands::Drop1FButtonClick() { WriteRegister("00", 0x00, "1F", 0x1F); }

void DiagnosticCommands::Raise1FButtonClick() { WriteRegister("02", 0x02, "1F", 0x1F); }

void DiagnosticCommands::WriteFFButtonClick() { WriteRegister("00", 0x00, "FF", 0xFF); }

void DiagnosticCommands::SetBulkMode(const std::string& modeName, uint32_t mode)
{
    log_.AddLog("Setting GPIF to " + modeName + "...");
    if (board_.SetBulkMode(mode))
        log_.AddLog("Set GPIF.");
}

void DiagnosticCommands::GPIFContButtonClick() { SetBulkMode("continuous", 1); }

void DiagnosticCommands::GPIFTCEButtonClick() { SetBulkMode("block", 0); }

void DiagnosticCommands::AddrDataTestButtonClick()
{
    log_.AddLog("Checking test result...");
    uint8_t result = 0xFF;
    if (!board_.ReadLineTestResult(result))
        return;
    std::string text;
    switch (result) {
    case 0x00: text = "Pass"; break;
    case 0x01: text = "Hardware Failure"; break;
    case 0xFE: text = "Test Skipped"; break;
    // Any other code is shown as two hex digits: 0x2A gives "Firmware Failure #2A".
    default: text = "Firmware Failure #" + platform::IntToHex(result, 2); break;
    }
    log_.AddLog("Addr/data line test: " + text + ".");
}
