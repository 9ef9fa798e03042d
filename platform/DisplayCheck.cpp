/*
 * Decides whether a display server is reachable by connecting to its socket and closing the
 * connection at once, with no protocol exchanged. OfProcess collects the settings from the
 * environment and then the command line; DisplayFound takes them and tries Wayland first, then X11
 * over a Unix socket or TCP. A Qt platform chosen by the user skips the probing. The probes treat
 * an error as no answer.
 */
#include "platform/DisplayCheck.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

std::string Environment(const char* name)
{
    // An unset variable and an empty one look the same to the callers.
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A stream socket that accepts a connection at `path`; a name starting with
// '@' is in the abstract namespace.
bool UnixSocketAnswers(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that would fill sun_path completely is refused too, which leaves room for a
    // terminating zero.
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (path[0] == '@')
        address.sun_path[0] = '\0';
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // An abstract name has no terminator: the length decides which bytes belong to it, so the
    // unused zeros of sun_path must not be counted.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return answers;
}

bool TcpPortAnswers(const std::string& host, int port)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return false;
    bool answers = false;
    for (addrinfo* candidate = found; candidate && !answers; candidate = candidate->ai_next) {
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                                candidate->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, candidate->ai_addr, candidate->ai_addrlen) == 0) {
            answers = true;
        } else if (errno == EINPROGRESS) {
            // The socket is non-blocking, so a silent host costs about a second per address. A
            // failed connect also makes the socket ready, and SO_ERROR tells it from a successful
            // one.
            pollfd waiting{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            answers = ::poll(&waiting, 1, 1000) == 1 &&
                      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return answers;
}

bool X11DisplayAnswers(const std::string& display, const std::string& socketDir)
{
    // [host]:number[.screen]
    const size_t colon = display.rfind(':');
    if (colon == std::string::npos)
        return false;
    const std::string host = display.substr(0, colon);
    // Without a screen part, find gives npos and substr stops at the end of the text.
    // "localhost:10.0" yields host "localhost", number "10" and port 6010.
    const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
    // The limit of five digits also keeps std::stoi below from overflowing.
    if (number.empty() || number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    if (host.empty() || host == "unix") {
        const std::string socket = socketDir + "/X" + number;
        return UnixSocketAnswers(socket) || UnixSocketAnswers("@" + socket);
    }
    return TcpPortAnswers(host, 6000 + std::stoi(number));
}

}  // namespace

DisplaySettings DisplaySettings::OfProcess(int argc, char** argv)
{
    DisplaySettings settings;
    settings.qpaPlatform = Environment("QT_QPA_PLATFORM");
    settings.waylandDisplay = Environment("WAYLAND_DISPLAY");
    settings.runtimeDir = Environment("XDG_RUNTIME_DIR");
    settings.x11Display = Environment("DISPLAY");
    // QGuiApplication's own arguments, which come before the variables.
    for (int i = 1; i + 1 < argc; ++i) {
        // The last matching option wins, and one with no value after it is ignored.
        const std::string option = argv[i];
        if (option == "-platform" || option == "--platform")
            settings.qpaPlatform = argv[i + 1];
        else if (option == "-display" || option == "--display")
            settings.x11Display = argv[i + 1];
    }
    return settings;
}

bool DisplayFound(const DisplaySettings& settings)
{
    // A platform named explicitly is accepted without a probe, since some Qt platforms need no
    // display server.
    if (!settings.qpaPlatform.empty())
        return true;
    if (!settings.waylandDisplay.empty()) {
        const std::string socket = settings.waylandDisplay[0] == '/'
                                       ? settings.waylandDisplay
                                       : settings.runtimeDir + "/" + settings.waylandDisplay;
        // A Wayland socket that does not answer is not final: X11 still gets its turn.
        if (UnixSocketAnswers(socket))
            return true;
    }
    return X11DisplayAnswers(settings.x11Display, settings.x11SocketDir);
}

}  // namespace platform
