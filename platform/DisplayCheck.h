// Whether a display is there before a QGuiApplication is made: without one
// Qt ends the process with abort() and advice to reinstall it.
#pragma once

#include <string>

namespace platform {

// What decides where Qt opens its windows, as the process finds it.
struct DisplaySettings {
    std::string qpaPlatform;     // QT_QPA_PLATFORM, or a -platform argument
    std::string waylandDisplay;  // WAYLAND_DISPLAY
    std::string runtimeDir;      // XDG_RUNTIME_DIR, where a relative WAYLAND_DISPLAY is
    std::string x11Display;      // DISPLAY, or a -display argument
    // Where X servers put their local sockets (X0, X1 ...).
    std::string x11SocketDir = "/tmp/.X11-unix";

    static DisplaySettings OfProcess(int argc, char** argv);
};

// A platform was named (Qt is left to open it), a Wayland compositor answers
// on its socket, or an X server answers at the display: on its local socket
// (a file or the abstract name) or, for host:N, on TCP port 6000 + N within
// a second.
bool DisplayFound(const DisplaySettings& settings);

}  // namespace platform
