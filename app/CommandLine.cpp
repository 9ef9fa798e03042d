/*
 * Handles the command line around the making of the QApplication. EndBeforeWindow comes first and
 * answers help, version and a missing display while no window system is needed. DisplayFailureExit
 * then covers a display that was found but fails when Qt opens it, by swapping Qt's message
 * handler for ExitOnFatal. ChannelsRequested and RecordingArgument only scan argv and keep no
 * state.
 */
#include "app/CommandLine.h"

#include "platform/DisplayCheck.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <unistd.h>

namespace {

const char* const DisplayAdvice =
    "run it in a desktop session, over 'ssh -X', or under Xvfb (README, \"Without a display\").\n";

// The handler that was installed before ExitOnFatal. There is one slot, so only one
// DisplayFailureExit may exist at a time: a second would store ExitOnFatal here, which would then
// call itself.
QtMessageHandler QtHandler = nullptr;

// Treats every fatal message as a display failure, so it must not stay installed longer than the
// QApplication takes to construct.
void ExitOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        QtHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "korvane: the display cannot be opened (Qt's reason above): %s", DisplayAdvice);
    // _exit() does not flush stdio buffers and skips exit handlers and static destructors, so the
    // line has to be pushed out here.
    std::fflush(stderr);
    ::_exit(1);
}

}  // namespace

std::optional<int> EndBeforeWindow(int argc, char** argv)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Engineering panel for a 16-channel USB analog-input board.\n"
        "It also takes the options of Qt applications, such as -platform and -display."));
    // Not addHelpOption(): its --help-all would list Qt's options, which
    // without a display only a QCoreApplication can give.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                                  QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    parser.addOption(QCommandLineOption(QStringLiteral("channels"),
                                        QStringLiteral("Opens the Channels window beside the panel.")));
    parser.addPositionalArgument(QStringLiteral("recording"),
                                 QStringLiteral("A recording (.h5) to look at: it opens in a review window, "
                                                "without the panel."),
                                 QStringLiteral("[recording]"));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Qt's own options are not this parser's; what it does not know is left
    // to the QApplication.
    parser.parse(arguments);
    // showVersion() and showHelp() both end the process themselves, so control never leaves this
    // block. With both options given, the version wins.
    if (parser.isSet(version) || parser.isSet(help)) {
        // The texts need an application object, but not a display.
        QCoreApplication core(argc, argv);
        if (parser.isSet(version))
            parser.showVersion();
        parser.showHelp(0);
    }
    if (!platform::DisplayFound(platform::DisplaySettings::OfProcess(argc, argv))) {
        std::fprintf(stderr, "korvane: no display (DISPLAY and WAYLAND_DISPLAY name none that answers): %s",
                     DisplayAdvice);
        return 1;
    }
    return std::nullopt;
}

bool ChannelsRequested(int argc, char** argv)
{
    // Starts at 1 to skip the program's name; only the exact spelling counts, so "--channels=1"
    // does not.
    for (int i = 1; i < argc; ++i)
        if (QByteArray(argv[i]) == "--channels")
            return true;
    return false;
}

// Examples: "korvane --channels run.h5" gives run.h5, "korvane -- -run.h5" gives -run.h5, since
// whatever follows "--" is taken as it stands, and "korvane --" gives nullopt.
std::optional<QString> RecordingArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--")
            return i + 1 < argc ? std::optional(QString::fromLocal8Bit(argv[i + 1])) : std::nullopt;
        if (!argument.startsWith('-'))
            return QString::fromLocal8Bit(argument);
    }
    return std::nullopt;
}

DisplayFailureExit::DisplayFailureExit() { QtHandler = qInstallMessageHandler(ExitOnFatal); }

DisplayFailureExit::~DisplayFailureExit() { qInstallMessageHandler(QtHandler); }
