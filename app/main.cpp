#include "app/MainForm.h"
#include "app/WindowPlacement.h"
#include "platform/TerminationSignals.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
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
    QObject::connect(&terminationSignals, &platform::TerminationSignals::Received, &application,
                     [](int signalNumber) { QCoreApplication::exit(128 + signalNumber); });

    auto* form = new TMainForm;
    PlaceOnScreen(*form);
    form->show();
    const int result = application.exec();
    delete form;
    return result;
}
