// What korvane does before its window exists: --help and --version print
// and end the program, and without a display it says so in one line where
// Qt would abort.
#pragma once

#include <QString>

#include <optional>

// The exit status when the program ends here: 0 after --help or --version,
// 1 without a display. nullopt: go on and make the window.
std::optional<int> EndBeforeWindow(int argc, char** argv);

// korvane --channels: the Channels window opens beside the panel.
bool ChannelsRequested(int argc, char** argv);

// korvane FILE.h5: the recording to open in a review window, the first
// argument that is no option. Called after the QApplication took its own
// options (and their values) out of argv.
std::optional<QString> RecordingArgument(int argc, char** argv);

// For the lifetime of the object (making the QApplication), Qt's fatal
// message that no platform plugin could be started (a display that refuses
// the connection, a platform named that is missing) ends the program with
// the line about the display and status 1, not abort(); Qt's warnings
// before it, which say why, still go out.
class DisplayFailureExit {
public:
    DisplayFailureExit();
    ~DisplayFailureExit();
    DisplayFailureExit(const DisplayFailureExit&) = delete;
    DisplayFailureExit& operator=(const DisplayFailureExit&) = delete;
};
