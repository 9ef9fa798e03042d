#include "blocks/PanelRecording.h"

#include "blocks/BlockHandOff.h"
#include "blocks/RecordFileDialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>

namespace {

std::string Summary(const record::RecorderStatus& status)
{
    // The file is put at its path with its first block; so is each part.
    const std::string first = status.parts > 0 ? record::PartPath(status.path, 1) : status.path;
    if (status.blocks == 0)
        return "Recorded no block; " + first + " was not written" +
               (status.lost != 0 ? ", " + std::to_string(status.lost) + " blocks lost." : ".");
    std::string text = "Recorded " + std::to_string(status.blocks) + " blocks (" + std::to_string(status.samples) +
                       " samples) to ";
    if (status.parts > 1)
        text += std::to_string(status.parts) + " files, " + first + " to " + status.partPath;
    else
        text += first;
    if (status.lost != 0)
        text += ", " + std::to_string(status.lost) + " blocks lost";
    return text + ".";
}

// "<path>", or "<path's part 1>, <part 2's name>, ..." for parts, then
// what was chosen: " (compressed, a new part every 10min)".
std::string StartText(const QString& path, const RecordingChoices& choices)
{
    std::string text = path.toStdString();
    if (choices.split)
        text = record::PartPath(text, 1) + ", " +
               QFileInfo(QString::fromStdString(record::PartPath(text, 2))).fileName().toStdString() + ", ...";
    QStringList chosen;
    if (choices.compress)
        chosen << QStringLiteral("compressed");
    if (choices.split)
        chosen << QStringLiteral("a new part every %1").arg(choices.splitEvery.trimmed());
    if (!chosen.isEmpty())
        text += " (" + chosen.join(QStringLiteral(", ")).toStdString() + ")";
    return text;
}

}  // namespace

PanelRecording::PanelRecording(BlockHandOff& handOff, LogLine log, std::function<std::string()> calibration,
                               std::string deviceLibrary, QObject* parent)
    : QObject(parent),
      handOff_(handOff),
      log_(std::move(log)),
      calibration_(std::move(calibration)),
      deviceLibrary_(std::move(deviceLibrary))
{
    // The title's file size, once a second while recording.
    titleTimer_.setInterval(1000);
    connect(&titleTimer_, &QTimer::timeout, this, &PanelRecording::TitleStatusChanged);
    // A minute is a tenth of the warning's margin.
    roomTimer_.setInterval(60'000);
    connect(&roomTimer_, &QTimer::timeout, this, &PanelRecording::CheckRoomSoon);
    // Called on the writer thread. Only a wake-up crosses to this object's
    // thread, inside Qt's event queue; the error itself is read there from
    // the recorder's status, under the recorder's mutex.
    recorder_.SetErrorHandler([this](const std::string&) {
        QMetaObject::invokeMethod(this, "OnWriteError", Qt::QueuedConnection);
    });
}

void PanelRecording::OnWriteError()
{
    // Streaming and the plot go on; the file keeps what was written. A stop
    // that came first has logged the error already.
    StopRecordingClick();
}

PanelRecording::~PanelRecording()
{
    handOff_.RemoveConsumer(&recorder_);
}

bool PanelRecording::Recording() const { return recorder_.Status().state != record::RecorderState::Idle; }

void PanelRecording::RecordToFileClick(QWidget* dialogParent)
{
    if (lastFolder_.isEmpty())
        lastFolder_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString name = QStringLiteral("korvane-%1.h5").arg(QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss"));
    QSettings settings(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    RecordFileDialog dialog(dialogParent, QDir(lastFolder_).filePath(name), LoadRecordingChoices(settings));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    if (path.isEmpty())
        return;
    const RecordingChoices choices = dialog.Choices();
    SaveRecordingChoices(choices, settings);
    lastFolder_ = QFileInfo(path).absolutePath();
    // The dialog asked before it returned an existing file; a split
    // recording's parts were not asked about, and a part's name that is
    // taken is refused.
    StartRecording(path, choices.split ? record::Existing::Refuse : record::Existing::Replace, choices);
}

bool PanelRecording::StartRecording(const QString& path, record::Existing existing, const RecordingChoices& choices)
{
    if (Recording())
        StopRecordingClick();
    std::string problem;
    const std::optional<record::SplitEvery> split = choices.Split(problem);
    if (!split) {
        log_("Cannot record to " + path.toStdString() + ": split every: " + problem + ", not '" +
                 choices.splitEvery.trimmed().toStdString() + "'",
             true);
        return false;
    }
    record::FileInfo info;
    info.programVersion = QCoreApplication::applicationVersion().toStdString();
    info.deviceLibrary = deviceLibrary_;
    info.board = 0;
    info.calibration = calibration_ ? calibration_() : "unknown";
    // The name's bytes as the file system has them, whatever their encoding.
    const QByteArray name = QFile::encodeName(path);
    const std::string target(name.constData(), size_t(name.size()));
    roomWarned_ = false;
    ++recordingNumber_;
    CheckRoom(target);
    const std::string error = recorder_.Start(target, info, existing, *split, choices.Compression());
    if (!error.empty()) {
        log_(error, true);
        return false;
    }
    handOff_.AddConsumer(&recorder_);
    log_("Recording to " + StartText(path, choices) + "...", false);
    target_ = target;
    titleTimer_.start();
    roomTimer_.start();
    emit TitleStatusChanged();
    return true;
}

void PanelRecording::StopRecordingClick()
{
    if (!Recording())
        return;
    handOff_.RemoveConsumer(&recorder_);
    titleTimer_.stop();
    roomTimer_.stop();
    ++recordingNumber_;  // a check still out answers no one
    const record::RecorderStatus summary = recorder_.Stop();
    // A write error that ended the recording, with its reason.
    if (!summary.error.empty())
        log_(summary.error, true);
    log_(Summary(summary), false);
    emit TitleStatusChanged();
}

void PanelRecording::BeginStream(const device::StreamDescription& stream, uint32_t blockBytes)
{
    pendingChannelsPerTick_ = double(stream.ChannelsPerTick());
    pendingBlockBytes_ = blockBytes;
    recorder_.BeginStream(stream);
}

void PanelRecording::StreamStarted(double rateHz)
{
    recorder_.StreamStarted(rateHz);
    samplesPerSecond_ = rateHz * pendingChannelsPerTick_;
    blockBytes_ = pendingBlockBytes_;
    if (Recording())
        CheckRoomSoon();
}

void PanelRecording::StreamNotStarted() { recorder_.StreamNotStarted(); }

QString PanelRecording::TitleStatus() const
{
    const record::RecorderStatus status = recorder_.Status();
    if (status.state == record::RecorderState::Idle)
        return {};
    const bool split = !status.partPath.empty();
    const QString name =
        QFileInfo(QFile::decodeName(QByteArray::fromStdString(split ? status.partPath : status.path))).fileName();
    return QStringLiteral("recording %1%2, %3 MB")
        .arg(name, split ? QStringLiteral(" (part %1)").arg(status.parts) : QString())
        .arg(double(status.fileBytes) / 1e6, 0, 'f', 1);
}

void PanelRecording::CheckRoom(const std::string& path)
{
    // Before the first stream nothing tells how fast the file will grow.
    if (samplesPerSecond_ <= 0)
        return;
    const double bytesPerSecond = record::RecordingBytesPerSecond(samplesPerSecond_, blockBytes_);
    std::string reason;
    const std::optional<record::Room> room = roomQuery_(path, bytesPerSecond, reason);
    ReportRoom(path, bytesPerSecond, room, reason);
}

void PanelRecording::CheckRoomSoon()
{
    if (samplesPerSecond_ <= 0 || !Recording())
        return;
    const double bytesPerSecond = record::RecordingBytesPerSecond(samplesPerSecond_, blockBytes_);
    // The call's thread touches nothing of this object: the answer comes
    // back to this thread.
    roomCheck_.Start([this, query = roomQuery_, path = target_, bytesPerSecond,
                      recording = recordingNumber_]() -> std::function<void()> {
        std::string reason;
        std::optional<record::Room> room = query(path, bytesPerSecond, reason);
        return [this, path, bytesPerSecond, room, reason, recording] {
            if (recording == recordingNumber_)
                ReportRoom(path, bytesPerSecond, room, reason);
        };
    });
}

// In the words korvane-record uses on stderr.
void PanelRecording::ReportRoom(const std::string& path, double bytesPerSecond,
                                const std::optional<record::Room>& room, const std::string& reason)
{
    const std::string warning = record::RoomWarning(path, bytesPerSecond, room, reason, roomWarned_);
    if (!warning.empty())
        log_("Warning: " + warning, false);
}
