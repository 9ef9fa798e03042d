// Configuration and calibration: the 21-byte configuration block and the
// commands that send it or calibrate the board.
#pragma once

class Board;
class OperationLog;

class ConfigCommands {
public:
    ConfigCommands(OperationLog& log, Board& board) : log_(log), board_(board) {}

    // rangeItem: the Config group's item (-1 none, 0 all unipolar, 1 all
    // bipolar, 2 even bipolar/odd unipolar, 3 channels 0-7 bipolar).
    void SetConfigButtonClick(int rangeItem, bool scan);
    void WriteStartStopChannelButtonClick();
    void Cal1TO1ButtonClick();
    void CalAUTOButtonClick();
    void CalULoBHiButtonClick();
    void FirmCalButtonClick();

private:
    void Calibrate(const char* calName);

    OperationLog& log_;
    Board& board_;
};
