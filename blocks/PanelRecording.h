// Recording from the panel: the paint area's "Record to file..." and "Stop
// recording", the recorder that takes every block the hand-off receives,
// and what the log and the window title say about it.
#pragma once

#include "blocks/RecordingChoices.h"
#include "platform/DetachedCall.h"
#include "record/FreeSpace.h"
#include "record/Recorder.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class BlockHandOff;
class QWidget;

class PanelRecording : public QObject {
    Q_OBJECT
public:
    using LogLine = std::function<void(const std::string& text, bool error)>;

    // `calibration` tells the calibration last loaded, for a new file;
    // `deviceLibrary` is the file the device library was loaded from.
    PanelRecording(BlockHandOff& handOff, LogLine log, std::function<std::string()> calibration,
                   std::string deviceLibrary, QObject* parent = nullptr);
    ~PanelRecording() override;

    // "Record to file...": asks for a file and the recording's choices
    // (RecordFileDialog, which shows the choices last made and asks before
    // it names an existing file: that is consent to replace it), remembers
    // the choices, then starts recording.
    void RecordToFileClick(QWidget* dialogParent);
    // Starts recording to `path`, or with `choices.split` to its parts
    // (record::PartPath); logs "Recording to <path>..." or why not. The file
    // (each part) appears with the first block recorded in it.
    bool StartRecording(const QString& path, record::Existing existing = record::Existing::Refuse,
                        const RecordingChoices& choices = {});
    // "Stop recording" (and closing the window): finishes the file and logs
    // what it holds.
    void StopRecordingClick();
    bool Recording() const;

    // Around each start call of the board: the stream's settings and its
    // blocks' size before it, then either the rate the library wrote back or
    // that the call failed.
    void BeginStream(const device::StreamDescription& stream, uint32_t blockBytes);
    void StreamStarted(double rateHz);
    void StreamNotStarted();

    // "recording run.h5, 12.3 MB" while recording ("recording
    // run_0002.h5 (part 2), 24.6 MB", every part's size, when split), else
    // empty.
    QString TitleStatus() const;

    // The recorder itself, for tests.
    record::Recorder& Recorder() { return recorder_; }

    // How the free space of a path's file system is asked for
    // (record::RoomFor); tests put a file system of their own in its place.
    using RoomQuery = std::function<std::optional<record::Room>(const std::string& path, double bytesPerSecond,
                                                                std::string& reason)>;
    void SetRoomQuery(RoomQuery query) { roomQuery_ = std::move(query); }
    // The check made once a minute while recording, and when a stream
    // starts: on a thread of its own, since a file system that does not
    // answer (a hung network mount) would hold up the window; what it finds
    // is logged when it answers, while the same recording runs. Skipped
    // while the last check has not answered.
    void CheckRoomSoon();

signals:
    void TitleStatusChanged();

private:
    // A write error ended the recording (queued from the writer thread).
    Q_INVOKABLE void OnWriteError();
    // Logs once, until there is room again, when the file system of `path`
    // has room for less than record::WarnBelowSeconds of the stream last
    // started; before a recording starts (on this thread: the recorder
    // makes the file on it next), and through CheckRoomSoon.
    void CheckRoom(const std::string& path);
    // What a check found, logged.
    void ReportRoom(const std::string& path, double bytesPerSecond, const std::optional<record::Room>& room,
                    const std::string& reason);

    BlockHandOff& handOff_;
    LogLine log_;
    std::function<std::string()> calibration_;
    std::string deviceLibrary_;
    record::Recorder recorder_;
    QTimer titleTimer_;
    QTimer roomTimer_;
    bool roomWarned_ = false;
    // The stream last started (0: none yet) and the file it goes to.
    double samplesPerSecond_ = 0;
    uint32_t blockBytes_ = 0;
    double pendingChannelsPerTick_ = 0;
    uint32_t pendingBlockBytes_ = 0;
    std::string target_;
    // Where the file dialog opens: the folder last used in this run.
    QString lastFolder_;
    RoomQuery roomQuery_ = record::RoomFor;
    // Counts the recordings started: a check's answer is for its own.
    uint64_t recordingNumber_ = 0;
    // Last, so that it goes first: no answer reaches a recording that went.
    platform::DetachedCall roomCheck_;
};
