// The board the panel works with: the panel's only caller of the device
// library, and what it knows of the board (the index it addresses, the
// configuration block last sent, the calibration last loaded, the rate the
// stream runs at). Each call's result goes to the operation log as
// "Error N ..." and comes back as true for success.
#pragma once

#include "device/StreamDescription.h"

#include <cstdint>
#include <functional>
#include <string>

class OperationLog;
class PanelRecording;

// Bytes in each block the panel asks for.
constexpr uint32_t BlockBytes = 10240;

class Board {
public:
    static constexpr uint32_t ConfigBlockLength = device::ConfigBlockLength;
    using ConfigBlock = device::ConfigBlock;

    // `recording` is told of each start call: the stream's settings before
    // it, then its outcome.
    Board(OperationLog& log, PanelRecording& recording) : log_(log), recording_(recording) {}

    // The file the device library was loaded from, for a recording's header.
    static std::string DeviceLibraryPath();

    // Looks for attached boards; false (and "No devices found.") when none.
    bool Find();
    // GetDevices found a board (at start or at the last re-enumeration).
    bool Found() const { return found_; }
    // Closes boards 0 to 15 (those not attached answer with an error, which
    // is expected) and forgets the configuration and calibration: the next
    // enumeration puts the board back to its power-on state.
    void CloseAll();

    // Sends `block` and keeps it as the block last sent.
    bool SendConfig(const ConfigBlock& block);
    const ConfigBlock& LastConfig() const { return config_; }
    // The length passed with the last send (a library may write to it).
    uint32_t ConfigSize() const { return configSize_; }
    // The board runs with LastConfig(): false from a re-enumeration until a
    // configuration block is sent successfully.
    bool ConfigKnown() const { return configKnown_; }

    // ADC_SetCal, with the busy cursor while it runs; `failedStep` names it
    // in an error line.
    bool LoadCalibration(const char* name, const std::string& failedStep = "from ADC_SetCal");
    // Identity tables from the firmware (00 to register FCh).
    bool LoadFirmwareCalibration();
    // The calibration last loaded: ":1TO1:", ":AUTO:", the two files of
    // "SetCal Unip Lo, Bip Hi", "firmware 1:1"; "unknown" after a
    // re-enumeration or a failed calibration.
    const std::string& Calibration() const { return calibration_; }
    void SetCalibration(std::string calibration) { calibration_ = std::move(calibration); }

    // Vendor request D4h with one data byte.
    bool WriteRegister(uint32_t value, uint32_t index, uint8_t data, const std::string& failedStep);
    bool SetBulkMode(uint32_t mode);
    // The address/data line self-test's result (vendor request 91h).
    bool ReadLineTestResult(uint8_t& result);

    bool ClearFifo();
    // Vendor request 38h: the firmware's own FIFO clear.
    bool ClearFifoByRequest();
    // Starts the clocked stream at `rateHz`; keeps the rate the library
    // wrote back.
    bool StartStream(double rateHz);
    // The stream last started (its rate 0 before the first start), or the
    // one a start would set up now.
    const device::StreamDescription& Stream() const { return stream_; }
    // Called with the stream's description after each start call that
    // succeeded (the Channels window's traces start again).
    void SetStreamStartedListener(std::function<void(const device::StreamDescription&)> listener)
    {
        streamStarted_ = std::move(listener);
    }
    device::StreamDescription NextStream() const;
    // Ends the stream; `ioStatus` gets its end status.
    bool EndStream(uint32_t& ioStatus);
    // At close: ends a running stream, or clears the FIFO both ways when
    // that fails; nobody is left to read a failure.
    void EndStreamQuietly();
    // The counter output at `rateHz` (0 stops it).
    bool SetClock(double rateHz);

private:
    OperationLog& log_;
    PanelRecording& recording_;
    // Every command addresses board 0.
    uint32_t index_ = 0;
    bool found_ = false;
    ConfigBlock config_{};
    uint32_t configSize_ = ConfigBlockLength;
    bool configKnown_ = false;
    std::string calibration_ = "unknown";
    device::StreamDescription stream_;
    std::function<void(const device::StreamDescription&)> streamStarted_;
};
