// The window's size, place and divider, remembered from one run to the next
// (QSettings, organisation and application "Korvane"). Nothing else is: the
// controls start in their defined state every time.
#pragma once

class QSettings;
class TMainForm;

// Kept as the window is closed.
void SaveWindowSettings(const TMainForm& form, QSettings& settings);

// Before the first show: the saved size, place, maximised state and column
// width. False, and nothing changed, when none were saved or the saved frame
// no longer fits on any screen (the window is then placed by
// platform::PlaceOnScreen).
bool RestoreWindowSettings(TMainForm& form, QSettings& settings);
