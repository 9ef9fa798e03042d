// Register diagnostics: one-byte firmware register writes, the GPIF mode
// and the address/data line test result.
#pragma once

#include <cstdint>
#include <string>

class OperationLog;

class DiagnosticCommands {
public:
    explicit DiagnosticCommands(OperationLog& log) : log_(log) {}

    void Drop1FButtonClick();
    void Raise1FButtonClick();
    void WriteFFButtonClick();
    void GPIFContButtonClick();
    void GPIFTCEButtonClick();
    void AddrDataTestButtonClick();

private:
    void WriteRegister(const std::string& valueText, uint8_t value, const std::string& registerText, uint32_t index);
    void SetBulkMode(const std::string& modeName, uint32_t mode);

    OperationLog& log_;
};
