// Register diagnostics: one-byte firmware register writes, the GPIF mode
// and the address/data line test result.
#pragma once

#include <cstdint>
#include <string>

class Board;
class OperationLog;

class DiagnosticCommands {
public:
    DiagnosticCommands(OperationLog& log, Board& board) : log_(log), board_(board) {}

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
    Board& board_;
};
