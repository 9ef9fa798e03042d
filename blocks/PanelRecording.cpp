#include "blocks/PanelRecording.h"

#include "blocks/BlockHandOff.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

std::string Summary(const record::RecorderStatus& status)
{
    // The file is put at its path with its first block.
    if (status.blocks == 0)
        return "Recorded no block; " + status.path + " was not written" +
               (status.lost != 0 ? ", " + std::to_string(status.lost) + " blocks lost." : ".");
    std::string text = "Recorded " + std::to_string(status.blocks) + " blocks (" + std::to_string(status.samples) +
                       " samples) to " + status.path;
    if (status.lost != 0)
        text += ", " + std::to_string(status.lost) + " blocks lost";
    return text + ".";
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
    handOff_.SetRecorder(nullptr);
}

bool PanelRecording::Recording() const { return recorder_.Status().state != record::RecorderState::Idle; }

void PanelRecording::RecordToFileClick(QWidget* dialogParent)
{
    if (lastFolder_.isEmpty())
        lastFolder_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString name = QStringLiteral("korvane-%1.h5").arg(QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss"));
    const QString path = QFileDialog::getSaveFileName(dialogParent, QStringLiteral("Record to file"),
                                                      QDir(lastFolder_).filePath(name),
                                                      QStringLiteral("HDF5 recordings (*.h5);;All files (*)"));
    if (path.isEmpty())
        return;
    lastFolder_ = QFileInfo(path).absolutePath();
    // The dialog asked before it returned an existing file.
    StartRecording(path, record::Existing::Replace);
}

bool PanelRecording::StartRecording(const QString& path, record::Existing existing)
{
    if (Recording())
        StopRecordingClick();
    record::FileInfo info;
    info.programVersion = QCoreApplication::applicationVersion().toStdString();
    info.deviceLibrary = deviceLibrary_;
    info.board = 0;
    info.calibration = calibration_ ? calibration_() : "unknown";
    // The name's bytes as the file system has them, whatever their encoding.
    const QByteArray name = QFile::encodeName(path);
    const std::string error = recorder_.Start(std::string(name.constData(), size_t(name.size())), info, existing);
    if (!error.empty()) {
        log_(error, true);
        return false;
    }
    handOff_.SetRecorder(&recorder_);
    log_("Recording to " + path.toStdString() + "...", false);
    titleTimer_.start();
    emit TitleStatusChanged();
    return true;
}

void PanelRecording::StopRecordingClick()
{
    if (!Recording())
        return;
    handOff_.SetRecorder(nullptr);
    titleTimer_.stop();
    const record::RecorderStatus summary = recorder_.Stop();
    // A write error that ended the recording, with its reason.
    if (!summary.error.empty())
        log_(summary.error, true);
    log_(Summary(summary), false);
    emit TitleStatusChanged();
}

void PanelRecording::BeginStream(const device::StreamDescription& stream) { recorder_.BeginStream(stream); }

void PanelRecording::StreamStarted(double rateHz) { recorder_.StreamStarted(rateHz); }

void PanelRecording::StreamNotStarted() { recorder_.StreamNotStarted(); }

QString PanelRecording::TitleStatus() const
{
    const record::RecorderStatus status = recorder_.Status();
    if (status.state == record::RecorderState::Idle)
        return {};
    return QStringLiteral("recording %1, %2 MB")
        .arg(QFileInfo(QFile::decodeName(QByteArray::fromStdString(status.path))).fileName())
        .arg(double(status.fileBytes) / 1e6, 0, 'f', 1);
}
