// korvane-record: records a stream of the board to an HDF5 file, without a
// window. The manual page korvane-record.1 says how to use it.
#include "Session.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace korvane_record;

// Callers return this value straight from main, so a bad command line ends the process with status
// 2.
int Usage(const QString& problem)
{
    std::fprintf(stderr, "korvane-record: %s (see korvane-record --help)\n", qPrintable(problem));
    return BadUsage;
}

// The bytes of the program argument that Qt decoded as `decoded`: a file
// name is kept byte for byte, whatever its encoding.
std::string RawArgument(int argc, char** argv, const QString& decoded)
{
    // The search runs from the last argument down and leaves out argv[0], the program's own name.
    // With "korvane-record --rate 5000 run.h5" it matches at i = 3 at once.
    for (int i = argc - 1; i > 0; --i)
        if (QString::fromLocal8Bit(argv[i]) == decoded)
            return argv[i];
    // With no match, the decoded text is encoded again, which need not give back the original
    // bytes if some of them could not be decoded.
    return decoded.toLocal8Bit().toStdString();
}

// Reads the options into `options`; the problem with them, or "".
QString ReadOptions(const QCommandLineParser& parser, int argc, char** argv, Options& options)
{
    // Shared by every number below: each conversion overwrites it, so it has to be tested before
    // the next one.
    bool ok = false;
    options.rateHz = parser.value("rate").toDouble(&ok);
    if (!ok || !std::isfinite(options.rateHz) || options.rateHz <= 0)
        return "--rate must be a number of hertz above 0, not '" + parser.value("rate") + "'";
    options.blockBytes = parser.value("block-bytes").toUInt(&ok);
    // A scan of 16 channels takes 32 bytes, so the default 10240 is 320 whole scans, while 10000
    // would end halfway through scan 313 and is refused.
    if (!ok || options.blockBytes == 0 || options.blockBytes % 32 != 0 || options.blockBytes > 1048576)
        return "--block-bytes must be a multiple of 32 from 32 to 1048576, not '" + parser.value("block-bytes") + "'";
    // After this test at most one of the two limits gets set; with neither, both optionals stay
    // empty.
    if (parser.isSet("seconds") && parser.isSet("blocks"))
        return "--seconds and --blocks cannot go together";
    if (parser.isSet("seconds")) {
        options.seconds = parser.value("seconds").toDouble(&ok);
        if (!ok || !std::isfinite(*options.seconds) || *options.seconds <= 0)
            return "--seconds must be a number above 0, not '" + parser.value("seconds") + "'";
    }
    if (parser.isSet("blocks")) {
        // Parsed as 64 bits and then limited to 32. The optional holds a value even when the
        // conversion fails, so dereferencing it in the test is valid.
        options.blocks = parser.value("blocks").toULongLong(&ok);
        if (!ok || *options.blocks == 0 || *options.blocks > UINT32_MAX)
            return "--blocks must be a whole number from 1 to 4294967295, not '" + parser.value("blocks") + "'";
    }
    const QString ranges = parser.value("ranges");
    if (ranges == "all-uni")
        options.ranges = Ranges::AllUnipolar;
    else if (ranges == "all-bi")
        options.ranges = Ranges::AllBipolar;
    else if (ranges == "even-bi-odd-uni")
        options.ranges = Ranges::EvenBipolarOddUnipolar;
    else if (ranges == "lo-bi-hi-uni")
        options.ranges = Ranges::LowBipolarHighUnipolar;
    else
        return "--ranges must be all-uni, all-bi, even-bi-odd-uni or lo-bi-hi-uni, not '" + ranges + "'";
    options.scan = !parser.isSet("no-scan");
    const QString calibrate = parser.value("calibrate");
    if (calibrate == "1to1")
        options.calibration = ":1TO1:";
    else if (calibrate == "auto")
        options.calibration = ":AUTO:";
    else if (calibrate == "none")
        options.calibration.clear();
    else
        return "--calibrate must be 1to1, auto or none, not '" + calibrate + "'";
    options.board = parser.value("board").toUInt(&ok);
    if (!ok || options.board > 15)
        return "--board must be a board number from 0 to 15, not '" + parser.value("board") + "'";
    const QStringList outputs = parser.positionalArguments();
    if (outputs.size() != 1)
        return outputs.empty() ? QString("no output file given") : QString("one output file only");
    options.output = RawArgument(argc, argv, outputs.front());
    options.overwrite = parser.isSet("overwrite");
    options.compress = parser.isSet("compress");
    // This option has no default value, so without it `options.split` keeps its initial state.
    if (parser.isSet("split-every")) {
        std::string problem;
        const auto split = record::ParseSplitEvery(parser.value("split-every").toStdString(), problem);
        if (!split)
            return "--split-every: " + QString::fromStdString(problem) + ", not '" + parser.value("split-every") + "'";
        options.split = *split;
    }
    // A null string counts as empty, which main takes as success.
    return {};
}

// SIGINT, SIGTERM, SIGHUP (the terminal or ssh session closed) and the other
// signals that would end the process write a byte here; the event loop reads
// it and finishes the recording (no more than that happens inside the
// handler).
int SignalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() are allowed; Qt calls
// and session.Finish() have to wait for the event loop.
void OnSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(SignalPipe[0], &byte, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName("korvane-record");
    QCoreApplication::setApplicationVersion(KORVANE_VERSION);

    QCommandLineParser parser;
    parser.setApplicationDescription("Records every sample of a stream of the board to an HDF5 file.");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // The last string of an entry is what value() returns when the option is absent. ReadOptions
    // assigns those values unconditionally, so they override the initial values in Options: a
    // changed default must be changed here, and in Session.h to keep the two alike.
    parser.addOptions({
        {"rate", "Clock rate in Hz (default 10000); the board makes the nearest rate it can.", "HZ", "10000"},
        {"block-bytes", "Bytes per block the board delivers (default 10240, as the panel), a multiple of 32 "
                        "(whole scans of 16 channels) up to 1048576.", "BYTES", "10240"},
        {"seconds", "Record for S seconds, then stop.", "S"},
        {"blocks", "Record N blocks, then stop.", "N"},
        {"ranges", "Channel ranges: all-uni, all-bi (default), even-bi-odd-uni, lo-bi-hi-uni.", "SET", "all-bi"},
        {"no-scan", "Convert channel 0 only, not a scan of all 16, at each clock tick."},
        {"calibrate", "Calibration before recording: 1to1 (default), auto, none.", "MODE", "1to1"},
        {"board", "Device index of the board, 0 to 15 (default 0).", "N", "0"},
        {"overwrite", "Replace OUTPUT.h5 if it is an existing file (never a folder, link, device or FIFO, "
                      "nor a file another program records to)."},
        {"compress", "Compress the samples (byte shuffle and deflate, which every HDF5 reader has): about 0.8 of "
                     "the size for a few percent of a core more."},
        {"split-every", "Write parts OUTPUT_0001.h5, OUTPUT_0002.h5, ... each a recording of its own, a new one "
                        "every DURATION (2s, 10min, 1h) or before a part's file passes SIZE (700MB, 1GiB).",
         "DURATION|SIZE"},
    });
    parser.addPositionalArgument("OUTPUT.h5", "The recording to write; it must not exist, unless --overwrite. It "
                                              "appears with the first block recorded.");
    // parse() only reports an error, where process() would print it and exit with its own status;
    // this way the status is BadUsage. It also leaves --help and --version to the tests below.
    if (!parser.parse(QCoreApplication::arguments()))
        return Usage(parser.errorText());
    // showHelp() and showVersion() exit the process. They come before ReadOptions, so neither
    // needs an output file on the command line.
    if (parser.isSet(help))
        parser.showHelp(Success);
    if (parser.isSet(version))
        parser.showVersion();
    Options options;
    if (const QString problem = ReadOptions(parser, argc, argv, options); !problem.isEmpty())
        return Usage(problem);

    // Declared before the notifier, so it is destroyed after it.
    Session session(options);
    // Must succeed before the handlers are installed, since OnSignal writes to SignalPipe[0],
    // which is -1 until then.
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, SignalPipe) != 0) {
        std::perror("korvane-record: no socket pair to take signals on");
        return FileError;
    }
    // Fires only while an event loop runs. A signal that arrives during Start() leaves its byte
    // waiting in the socket, and exec() then delivers it.
    QSocketNotifier signalNotifier(SignalPipe[1], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &session, [&] {
        char byte;
        // Takes the byte out, or the notifier would keep firing. Two signals leave two bytes and
        // can call Finish() twice, which it allows.
        [[maybe_unused]] const ssize_t got = read(SignalPipe[1], &byte, 1);
        session.Finish();
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // System calls that a signal interrupts are resumed where the system supports it, instead of
    // failing with EINTR.
    action.sa_flags = SA_RESTART;
    // Installed before Start(), so a signal during start-up no longer ends the process by its
    // default action.
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM})
        sigaction(signalNumber, &action, nullptr);
    // A closed pipe on stdout is an error of the write, not a reason to die
    // with the file unfinished.
    signal(SIGPIPE, SIG_IGN);

    // On failure the event loop is never entered, and the status is the one Start() has set.
    if (!session.Start())
        return session.ExitCode();
    // Blocks until Finish() quits the loop. The loop's own result is ignored: the status comes
    // from the session, such as 5 when blocks were lost.
    QCoreApplication::exec();
    return session.ExitCode();
}
