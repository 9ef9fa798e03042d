// Configuration and calibration: the 21-byte configuration block and the
// commands that send it or calibrate the board.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class OperationLog;

class ConfigCommands {
public:
    static constexpr uint32_t ConfigBlockLength = 21;

    explicit ConfigCommands(OperationLog& log) : log_(log) {}

    // rangeItem: the Config group's item (-1 none, 0 all unipolar, 1 all
    // bipolar, 2 even bipolar/odd unipolar, 3 channels 0-7 bipolar).
    void SetConfigButtonClick(int rangeItem, bool scan);
    void WriteStartStopChannelButtonClick();
    void Cal1TO1ButtonClick();
    void CalAUTOButtonClick();
    void CalULoBHiButtonClick();
    void FirmCalButtonClick();

    // Channels sampled per clock tick by the block last built.
    int ChannelsPerTick() const { return ConfigBlock[17] == 0x15 ? 16 : 1; }

    // A re-enumeration put the board back to its power-on configuration and
    // calibration: what was sent or loaded before no longer holds.
    void BoardReset();

    // The board runs with ConfigBlock: false from a re-enumeration until a
    // configuration block is sent successfully.
    bool ConfigKnown = false;
    // The calibration last loaded: ":1TO1:", ":AUTO:", the two files of
    // "SetCal Unip Lo, Bip Hi", "firmware 1:1"; "unknown" after a
    // re-enumeration or a failed calibration.
    std::string Calibration = "unknown";

    // Channel ranges in 0-15, the selector in 16, the mode in 17 and 18.
    std::array<uint8_t, ConfigBlockLength> ConfigBlock{};
    // The length passed with each send; reset to 21 before every call, as a
    // library may write to it.
    uint32_t ConfigSize = ConfigBlockLength;

private:
    uint32_t SendConfigBlock();
    // ADC_SetCal on the board, with the busy cursor while it runs.
    static uint32_t SetCal(const char* name);
    void Calibrate(const char* calName);

    OperationLog& log_;
};
