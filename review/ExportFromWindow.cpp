/*
 * Runs an export for the review window: the window thread asks for the target, starts a worker
 * thread and keeps an event loop turning while a timer watches the worker. RunExport does the file
 * work and reports through an Outcome. The threads share atomics for progress, cancelling and the
 * end, while the Outcome is plain data that the window thread reads only after the join. The
 * worker uses locals of ExportFromWindow by reference, so that function must not return before the
 * join.
 */
#include "review/ExportFromWindow.h"

#include "review/Export.h"
#include "review/ExportHdf5.h"

#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <thread>

namespace review {

namespace {

// The dialog's selected filter is compared with these strings, so they choose the format as well
// as label it.
const QString CsvFilter = QStringLiteral("CSV in volts (*.csv)");
const QString Hdf5Filter = QStringLiteral("Recording, HDF5 (*.h5)");

// What the worker thread hands back to the window thread.
struct Outcome {
    // Never true together with `cancelled`; when both are false the export failed and `message`
    // has the reason.
    bool written = false;
    bool cancelled = false;
    std::string message;  // the result, or the reason of the failure
    std::vector<std::string> notes;
};

// The export itself, on the worker thread: nothing here touches a widget.
Outcome RunExport(const std::vector<std::string>& files, const ExportOptions& options, const std::string& path,
                  bool hdf5, record::Existing existing, const Progress& progress)
{
    Outcome outcome;
    // Qt's question asked for consent to replace the file, never to replace
    // the recording being read.
    if (const std::string same = OutputIsInput(path, files, files.empty() ? std::string() : files.front());
        !same.empty()) {
        outcome.message = "Cannot create " + path + ": " + same;
        return outcome;
    }
    ExportInput input;
    if (!OpenInput(files, input, outcome.message))
        return outcome;
    ExportResult result;
    std::string error;
    if (hdf5) {
        outcome.written = ExportHdf5(input.Parts(), options, path, existing, result, error, progress);
        outcome.notes = result.notes;
        // ExportHdf5 has no separate result for a cancel: false with an empty `error` is how it
        // shows.
        outcome.cancelled = !outcome.written && error.empty();
        outcome.message = outcome.written ? "Exported " + std::to_string(result.rows) + " blocks (" +
                                                std::to_string(result.words) + " samples) to " + path + "."
                                          : error;
        return outcome;
    }
    CsvOutput out;
    if (!out.Create(path, existing, error)) {
        outcome.message = "Cannot create " + path + ": " + error;
        return outcome;
    }
    const bool read = Export(input.Parts(), options, out, result, error, progress);
    outcome.notes = result.notes;
    // A false from Export is sorted in steps: no reason and no failed write is a cancel, a reason
    // without a failed write is a read error, and a failed write falls through to the last test.
    if (!read && error.empty() && !out.Failed()) {
        outcome.cancelled = true;
        out.Abandon();
        return outcome;
    }
    if (!read && !out.Failed()) {
        outcome.message = ReadFailure(input.Parts(), error);
        return outcome;  // the partial CSV goes with `out`
    }
    // Finish runs only if no write has failed, and the export counts as written only once Finish
    // succeeds too.
    if (out.Failed() || !out.Finish()) {
        outcome.message = "Cannot write " + path + ": " + out.Reason();
        return outcome;
    }
    outcome.written = true;
    outcome.message = "Exported " + std::to_string(result.rows) + " rows to " + path + ".";
    return outcome;
}

// "run_12.5-20s.csv" beside the recording.
QString SuggestedName(const std::vector<std::string>& files, double fromSeconds, double toSeconds)
{
    const QFileInfo first(QString::fromStdString(files.empty() ? std::string("export") : files.front()));
    // An infinite bound leaves its place empty: from 12.5 with no end gives "run_12.5-s.csv".
    auto seconds = [](double value) {
        return std::isfinite(value) ? QString::number(value, 'g', 10) : QString();
    };
    // completeBaseName drops only the last suffix, so "run.a.h5" keeps "run.a".
    return first.absoluteDir().filePath(first.completeBaseName() + "_" + seconds(fromSeconds) + "-" +
                                        seconds(toSeconds) + "s.csv");
}

}  // namespace

bool ExportFromWindow(QWidget* parent, const std::vector<std::string>& files, double fromSeconds,
                      double toSeconds, const std::array<bool, 16>& shown)
{
    QFileDialog dialog(parent, QObject::tr("Export"));
    dialog.setObjectName("exportFileDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({CsvFilter, Hdf5Filter});
    dialog.setDefaultSuffix("csv");
    // Qt's own dialog asks before it accepts an existing file's name.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        // The default suffix is added only to a name typed without one, so it has to follow the
        // filter.
        dialog.setDefaultSuffix(filter == Hdf5Filter ? "h5" : "csv");
    });
    dialog.selectFile(SuggestedName(files, fromSeconds, toSeconds));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    // The filter alone decides the format, whatever suffix the name has.
    const bool hdf5 = dialog.selectedNameFilter() == Hdf5Filter;
    const QString chosen = dialog.selectedFiles().front();
    const std::string path = chosen.toStdString();
    // The user confirmed replacing a file that is there now; one that
    // appears meanwhile is refused.
    const record::Existing existing =
        QFileInfo::exists(chosen) ? record::Existing::Replace : record::Existing::Refuse;

    ExportOptions options;
    options.fromSeconds = fromSeconds;
    options.toSeconds = toSeconds;
    for (size_t channel = 0; channel < shown.size(); ++channel)
        options.channels[channel] = shown[channel];

    QProgressDialog progressDialog(QObject::tr("Exporting to %1...").arg(QFileInfo(chosen).fileName()),
                                   QObject::tr("Cancel"), 0, 1000, parent);
    progressDialog.setObjectName("exportProgress");
    progressDialog.setWindowTitle(QObject::tr("Export"));
    progressDialog.setWindowModality(Qt::WindowModal);
    progressDialog.setMinimumDuration(300);
    // Without these two settings the dialog would reset and hide itself on reaching 1000, while
    // the worker may still be finishing the file.
    progressDialog.setAutoClose(false);
    progressDialog.setAutoReset(false);
    progressDialog.setValue(0);

    std::atomic<bool> cancel{false};
    // `total` starts at 1, and `progress` keeps it at 1 or more, because the timer divides by it,
    // perhaps before the first report. The bar counts thousandths: 3 of 8 shows as 375.
    std::atomic<uint64_t> done{0}, total{1};
    QObject::connect(&progressDialog, &QProgressDialog::canceled, [&cancel] { cancel = true; });
    const Progress progress = [&](uint64_t doneNow, uint64_t totalNow) {
        total = std::max<uint64_t>(totalNow, 1);
        done = doneNow;
        // False asks the export to stop, so a cancel takes effect at the next progress call and
        // not at once.
        return !cancel;
    };

    // The worker hands nothing over through Qt: it sets `finished`, the
    // window thread's timer sees it, and the join orders the worker's writes
    // to `outcome` before the reads (also as ThreadSanitizer sees it).
    Outcome outcome;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        outcome = RunExport(files, options, path, hdf5, existing, progress);
        // Set last, after `outcome` is filled, so the join that follows has next to nothing left
        // to wait for.
        finished = true;
    });
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // A worker that ends before the loop starts is not missed: the flag stays set until the
        // first timeout reads it.
        if (finished)
            return loop.quit();
        // cancel() (Escape, or a caller's) does not emit canceled().
        if (progressDialog.wasCanceled())
            cancel = true;
        else
            progressDialog.setValue(int(done * 1000 / total));
    });
    tick.start(50);
    loop.exec();
    worker.join();
    tick.stop();
    // Closing the dialog emits canceled() as well; by now the worker has been joined, so setting
    // `cancel` changes nothing.
    progressDialog.close();

    // The text follows the worker's report and not the `cancel` flag: a cancel that comes too late
    // to stop the export is still told as a written file.
    QString text = QString::fromStdString(outcome.cancelled ? "The export was cancelled; " + path + " was not written."
                                                            : outcome.message);
    for (const std::string& note : outcome.notes)
        text += "\n" + QObject::tr("Warning: %1").arg(QString::fromStdString(note));
    QMessageBox box(outcome.written || outcome.cancelled ? QMessageBox::Information : QMessageBox::Warning,
                    QObject::tr("Export"), text, QMessageBox::Ok, parent);
    box.setObjectName("exportOutcome");
    box.exec();
    return outcome.written;
}

}  // namespace review
