// Before and around the window: --help and --version without a display, the
// one line without one, the check for a display, and the window's size,
// place and divider remembered from the last run.
#include "support/FormFixture.h"

#include "app/WindowSettings.h"
#include "platform/DisplayCheck.h"
#include "platform/WindowPlacement.h"

#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// ---- The program as a child process, without a display ----------------------------------

struct ChildRun {
    // Stays -1 when the child did not finish in time, which no expected status equals.
    int status = -1;
    QString out;
    QString err;
};

// Runs the built korvane with DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM
// unset, then `environment` added.
ChildRun RunKorvane(const QStringList& arguments, const QStringList& environment = {})
{
    // Starts from the whole environment of the test run and takes out only the three variables
    // that could lead the child to a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    // Splits at the first '=' only, so a value may contain more of them: "DISPLAY=:900" sets
    // DISPLAY to ":900". Coming after the removal, it lets a test put back one of the three
    // variables.
    for (const QString& assignment : environment)
        env.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(KORVANE_PROGRAM), arguments);
    // False after 30 s, and also when the program could not be started. The second wait collects
    // the killed child before the QProcess is destroyed.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // The 128 keeps a crash from being read as one of the small statuses the tests expect.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : 128 + process.exitCode(),
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

// A display number that no X server serves here, neither locally nor on TCP.
QString FreeDisplay()
{
    // Takes the first number from 900 to 999 that passes both checks, and returns an empty string
    // if none does, which the caller has to test for. A socket file alone rules a number out, even
    // if its server is gone.
    for (int number = 900; number < 1000; ++number) {
        if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
            continue;
        platform::DisplaySettings local;
        local.x11Display = ":" + std::to_string(number);
        platform::DisplaySettings tcp;
        tcp.x11Display = "localhost:" + std::to_string(number);
        if (!platform::DisplayFound(local) && !platform::DisplayFound(tcp))
            return QStringLiteral(":%1").arg(number);
    }
    return {};
}

// Compared with the whole of the child's error output, line end included, so one more line from Qt
// or the program fails the test.
const QString NoDisplayLine = QStringLiteral(
    "korvane: no display (DISPLAY and WAYLAND_DISPLAY name none that answers): run it in a desktop session, over "
    "'ssh -X', or under Xvfb (README, \"Without a display\").\n");

TEST(CommandLineTest, HelpAndVersionPrintAndExitWithoutADisplay)
{
    QTemporaryDir home;
    // Moves the child's settings into an empty folder, which lets the last check of this test see
    // whether anything was written.
    const QStringList environment = {"XDG_CONFIG_HOME=" + home.path()};
    for (const char* option : {"--help", "-h"}) {
        const ChildRun help = RunKorvane({QString::fromLatin1(option)}, environment);
        EXPECT_EQ(help.status, 0) << option;
        EXPECT_TRUE(help.out.startsWith("Usage: ")) << help.out.toStdString();
        EXPECT_TRUE(help.out.contains("-v, --version")) << help.out.toStdString();
        EXPECT_EQ(help.err, "") << option;
    }
    for (const char* option : {"--version", "-v"}) {
        const ChildRun version = RunKorvane({QString::fromLatin1(option)}, environment);
        EXPECT_EQ(version.status, 0) << option;
        EXPECT_EQ(version.out, "Korvane " KORVANE_VERSION "\n");
        EXPECT_EQ(version.err, "") << option;
    }
    EXPECT_TRUE(QDir(home.path()).isEmpty()) << "no settings written";
}

TEST(CommandLineTest, ARecordingThatCannotBeOpenedIsRefusedWithStatusTwo)
{
    QTemporaryDir work;
    // The child gets this path in VELDOX_SIM_TRACE; the end of the test reads the file to see
    // whether the device library was called.
    const QString trace = work.filePath("trace.txt");
    const QString missing = work.filePath("none.h5");
    // This file exists and can be read but has no HDF5 content, so it fails at a later point than
    // the missing one.
    QFile notHdf5(work.filePath("text.h5"));
    ASSERT_TRUE(notHdf5.open(QIODevice::WriteOnly));
    notHdf5.write("not a recording\n");
    notHdf5.close();
    const QStringList environment = {"XDG_CONFIG_HOME=" + work.path(), "VELDOX_SIM_TRACE=" + trace,
                                     "QT_QPA_PLATFORM=offscreen"};
    // Qt's own options and their values are no file.
    for (const QStringList& arguments : {QStringList{missing}, QStringList{"-platform", "offscreen", notHdf5.fileName()}}) {
        // The offscreen platform in the environment gives the child a display, so status 2 comes
        // from the file and not from the display check.
        const ChildRun run = RunKorvane(arguments, environment);
        EXPECT_EQ(run.status, 2) << arguments.join(' ').toStdString();
        // The file is the last argument in both cases; a program that took "offscreen" for the
        // file would name the wrong one here.
        EXPECT_TRUE(run.err.contains("korvane: cannot open " + arguments.last(), Qt::CaseInsensitive))
            << run.err.toStdString();
    }
    // A trace that was never made and an empty one both count as no call.
    QFile traced(trace);
    EXPECT_TRUE(!traced.open(QIODevice::ReadOnly) || traced.readAll().isEmpty()) << "no call to the device library";
}

TEST(CommandLineTest, WithoutADisplayOneLineAndStatusOne)
{
    QTemporaryDir work;
    const QString trace = work.filePath("trace.txt");
    // Found before the child runs, so that the second case below names a display with nothing
    // behind it.
    const QString display = FreeDisplay();
    ASSERT_FALSE(display.isEmpty());
    const QStringList environment = {"XDG_CONFIG_HOME=" + work.path(), "VELDOX_SIM_TRACE=" + trace};
    // No display named, and one that nothing answers at.
    for (const QStringList& extra : {QStringList{}, QStringList{"DISPLAY=" + display}}) {
        // RunKorvane has removed DISPLAY, so the first case runs with none and the second with
        // just the one added.
        const ChildRun run = RunKorvane({}, environment + extra);
        EXPECT_EQ(run.status, 1) << extra.join(' ').toStdString();
        EXPECT_EQ(run.err, NoDisplayLine);
        EXPECT_EQ(run.out, "");
    }
    QFile traced(trace);
    EXPECT_TRUE(!traced.open(QIODevice::ReadOnly) || traced.readAll().isEmpty()) << "no call to the device library";

    // A platform named by the user is left to Qt; when it fails, Qt's reason
    // stays and the line replaces its abort.
    const ChildRun forced = RunKorvane({}, environment + QStringList{"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
    // An abort would end the child by a signal and give a status of 128 or more.
    EXPECT_EQ(forced.status, 1);
    EXPECT_TRUE(forced.err.contains("could not connect to display")) << forced.err.toStdString();
    // Only the end is compared, as Qt's own message comes first and its full wording is not the
    // program's.
    EXPECT_TRUE(forced.err.endsWith("korvane: the display cannot be opened (Qt's reason above): run it in a desktop "
                                    "session, over 'ssh -X', or under Xvfb (README, \"Without a display\").\n"))
        << forced.err.toStdString();
    // Qt's fatal message about platform plugins advises reinstalling the application, which would
    // mislead a user who only lacks a display.
    EXPECT_FALSE(forced.err.contains("Reinstalling")) << forced.err.toStdString();
}

// ---- The check for a display ----------------------------------------------------------

// A listening socket for the scope, unix (a path, or '@' for an abstract
// name) or TCP on 127.0.0.1.
class Listener {
public:
    // No connection is ever accepted: the kernel completes a connect to a listening socket from
    // its queue, which is enough for a check that only asks whether something answers.
    explicit Listener(const std::string& unixPath)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, unixPath.data(), unixPath.size());
        // On Linux a leading zero byte marks an abstract name, which has no file; the '@' is only
        // the usual way to write it.
        if (unixPath[0] == '@')
            address.sun_path[0] = '\0';
        // Counts just the bytes of the name. In an abstract name every byte up to this length
        // belongs to the name, so passing the full structure size would bind a different,
        // zero-padded one.
        const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + unixPath.size());
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd_, 4) == 0;
    }
    explicit Listener(int port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Fails when the port is taken, which the caller learns from Ok() and answers by trying
        // the next one.
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 4) == 0;
    }
    // Closing does not delete a unix socket's file; the test for a stale socket relies on that.
    ~Listener() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    bool Ok() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

TEST(DisplayCheckTest, APlatformNamedOrASocketThatAnswers)
{
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    // X7 answers on a socket file, X8 on the abstract name only, X9 is a
    // file left by a server that is gone; the Wayland socket answers.
    const Listener x7(dir + "/X7");
    const Listener x8("@" + dir + "/X8");
    { const Listener gone(dir + "/X9"); }
    const Listener wayland(dir + "/wayland-1");
    int port = 0;
    std::unique_ptr<Listener> tcpListener;
    // Display N is served over TCP on port 6000 + N, so 950 means port 6950. The loop stops at the
    // first port it can bind, and port stays 0 if there is none, which the assertion below
    // catches.
    for (int number = 950; number < 1000 && !port; ++number) {
        tcpListener = std::make_unique<Listener>(6000 + number);
        if (tcpListener->Ok())
            port = number;
    }
    ASSERT_TRUE(x7.Ok() && x8.Ok() && wayland.Ok() && port);

    const std::string tcp = "127.0.0.1:" + std::to_string(port);
    // The next display up, a number the loop never reached.
    const std::string tcpUnanswered = "127.0.0.1:" + std::to_string(port + 1);
    // A relative Wayland name is looked for in the folder.
    struct Case {
        // Printed when a case fails, since the loop checks them all at one line.
        const char* name;
        std::string qpaPlatform;
        std::string waylandDisplay;
        std::string x11Display;
        // A platform name is enough by itself; otherwise one answering socket is, so a dead
        // Wayland name still leaves the X display to be tried.
        bool found;
    } const cases[] = {
        {"nothing", "", "", "", false},
        {"platform named", "offscreen", "", "", true},
        {"local socket", "", "", ":7", true},
        {"local socket with screen", "", "", "unix:7.0", true},
        {"abstract socket", "", "", ":8", true},
        {"stale socket file", "", "", ":9", false},
        {"no server", "", "", ":6", false},
        {"not a display", "", "", "seven", false},
        {"tcp", "", "", tcp + ".0", true},
        {"tcp nothing listens", "", "", tcpUnanswered, false},
        {"wayland relative", "", "wayland-1", "", true},
        {"wayland absolute", "", dir + "/wayland-1", "", true},
        {"wayland gone, x there", "", "wayland-0", ":7", true},
        {"wayland gone", "", "wayland-0", "", false},
    };
    for (const Case& c : cases) {
        platform::DisplaySettings settings;
        settings.qpaPlatform = c.qpaPlatform;
        settings.waylandDisplay = c.waylandDisplay;
        // Both socket folders are the temporary one, so ":7" leads to its X7 and the sockets of a
        // real desktop have no say in the result.
        settings.runtimeDir = dir;
        settings.x11Display = c.x11Display;
        settings.x11SocketDir = dir;
        EXPECT_EQ(platform::DisplayFound(settings), c.found) << c.name;
    }
}

TEST(DisplayCheckTest, QtsArgumentsComeBeforeTheVariables)
{
    const char* argv[] = {"korvane", "-display", ":3", "-platform", "offscreen"};
    // The count of 5 takes in the program name and two options, each followed by its value.
    const platform::DisplaySettings settings = platform::DisplaySettings::OfProcess(5, const_cast<char**>(argv));
    EXPECT_EQ(settings.x11Display, ":3");
    EXPECT_EQ(settings.qpaPlatform, "offscreen");
}

// ---- The window remembered ---------------------------------------------------------------

class WindowSettingsTest : public BoardFixture {
protected:
    // Must stay declared before settings_, which uses its path. It is then also destroyed after
    // it, so the folder still exists when QSettings writes out its last changes.
    QTemporaryDir folder_;
    QSettings settings_{folder_.filePath("Korvane.conf"), QSettings::IniFormat};
};

TEST_F(WindowSettingsTest, SizePlaceAndDividerComeBackTheControlsStartAsDefined)
{
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        // This form is gone before the second is made, so only settings_ can carry anything over.
        TMainForm form;
        form.resize(520, 400);
        // Measured from the available area, so a desktop panel at the top or left does not push
        // the window away from the place asked for.
        form.move(available.topLeft() + QPoint(30, 20));
        form.show();
        form.SetColumnWidth(240);
        // Both values differ from the ones a new form starts with, 10000 and checked, so bringing
        // them back by mistake would be seen below.
        form.editRate->setText("2500");
        form.ScanCheck->setChecked(false);
        // Lets the pending show, move and resize events take effect before the geometry is read.
        QCoreApplication::processEvents();
        SaveWindowSettings(form, settings_);
    }
    // The complete list of keys: the rate and the check box must not be among them.
    EXPECT_EQ(settings_.allKeys(),
              (QStringList{"window/columnWidth", "window/frame", "window/maximized", "window/size"}));

    TMainForm form;
    // Restored before show(), so the window first appears at its old place and size.
    ASSERT_TRUE(RestoreWindowSettings(form, settings_));
    form.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form.size(), QSize(520, 400));
    // move() places the frame, decoration included, so the frame's corner is what has to match.
    EXPECT_EQ(form.frameGeometry().topLeft(), available.topLeft() + QPoint(30, 20));
    EXPECT_EQ(form.ColumnWidth(), 240);
    EXPECT_EQ(form.editRate->text(), "10000");
    EXPECT_TRUE(form.ScanCheck->isChecked());
}

TEST_F(WindowSettingsTest, NothingSavedOrAFrameOffEveryScreenIsIgnored)
{
    TMainForm form;
    // Compared after each refusal: a frame that is turned down must not leave the saved size
    // applied.
    const QSize before = form.size();
    EXPECT_FALSE(RestoreWindowSettings(form, settings_)) << "nothing saved";
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // On no screen at all, and one pixel wider than the screen.
    const QRect frames[] = {QRect(available.right() + 100, 0, 400, 300),
                            QRect(available.topLeft(), available.size() + QSize(1, 0))};
    for (const QRect& frame : frames) {
        settings_.setValue("window/frame", frame);
        // A size of its own next to the bad frame, so applying one without the other would be
        // noticed.
        settings_.setValue("window/size", QSize(300, 200));
        EXPECT_FALSE(RestoreWindowSettings(form, settings_)) << frame.x() << "," << frame.width();
        EXPECT_EQ(form.size(), before);
    }
    // Columns 1300 to 1499 lie wholly in the second screen, which spans 1280 to 2079.
    EXPECT_TRUE(platform::FitsAScreen(QRect(1300, 10, 200, 100), {QRect(0, 0, 1280, 1024), QRect(1280, 0, 800, 600)}));
    // Columns 1200 to 1399 cross the edge at 1280. The two screens cover the window together, but
    // it has to fit in a single one.
    EXPECT_FALSE(platform::FitsAScreen(QRect(1200, 10, 200, 100), {QRect(0, 0, 1280, 1024), QRect(1280, 0, 800, 600)}));
}

TEST(WindowSettingsPathTest, TestsKeepTheirSettingsInATemporaryFolder)
{
    // Built from names as an application does it, not from a path, so it resolves to the per-user
    // file. Only the name is read; nothing is written.
    const QSettings settings(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    EXPECT_TRUE(settings.fileName().startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))))
        << settings.fileName().toStdString();
    // With XDG_CONFIG_HOME unset the check above would pass for any path, since every string
    // starts with an empty one; this one still catches the default folder.
    EXPECT_FALSE(settings.fileName().startsWith(QDir::homePath() + "/.config")) << settings.fileName().toStdString();
}

}  // namespace
