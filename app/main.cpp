#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "app/WindowSettings.h"
#include "platform/TerminationSignals.h"
#include "platform/WindowPlacement.h"
#include "review/ReviewWindow.h"

#include <QApplication>
#include <QIcon>
#include <QSettings>

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
    // Also what a recording names as its program's version.
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVANE_VERSION));
    if (const std::optional<int> status = EndBeforeWindow(argc, argv))
        return *status;

    std::unique_ptr<QApplication> application;
    {
        const DisplayFailureExit failureExit;
        application = std::make_unique<QApplication>(argc, argv);
    }
    // Ties the window to the installed korvane.desktop (Wayland app id, taskbars).
    QApplication::setDesktopFileName(QStringLiteral("korvane"));
    // Each size drawn for itself, so title bars and task bars pick a crisp one.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1x%1/korvane.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);

    // Logout, Ctrl+C or a service stop close the panel the way its window's
    // close button does, so the stream is ended first; the exit status is
    // then the one a shell expects of that signal.
    platform::TerminationSignals terminationSignals;
    QObject::connect(&terminationSignals, &platform::TerminationSignals::Received, application.get(),
                     [](int signalNumber) { QCoreApplication::exit(128 + signalNumber); });

    // A recording named on the command line opens in a review window alone:
    // that is what opening a file (from a file manager, say) asks for, and
    // the panel would search for a board the user did not ask to use.
    if (const std::optional<QString> recording = RecordingArgument(argc, argv)) {
        QString error;
        if (review::ReviewWindow::OpenFile(*recording, error) == nullptr) {
            std::fprintf(stderr, "korvane: %s\n",
                         qPrintable(review::ReviewWindow::OpenFailure(*recording, error)));
            return 2;
        }
        return application->exec();
    }

    QSettings settings(QStringLiteral("Korvane"), QStringLiteral("Korvane"));
    auto* form = new TMainForm;
    if (!RestoreWindowSettings(*form, settings))
        platform::PlaceOnScreen(*form);
    form->show();
    if (ChannelsRequested(argc, argv))
        form->Channels->Open();
    platform::KeepFrameOnScreen(*form);
    const int result = application->exec();
    SaveWindowSettings(*form, settings);
    delete form;
    return result;
}
