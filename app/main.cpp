#include "app/MainUnit.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Korvane"));
    // Ties the window to the installed korvane.desktop (Wayland app id, taskbars).
    QApplication::setDesktopFileName(QStringLiteral("korvane"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/korvane.png")));

    auto* form = new TMainForm;
    if (QScreen* screen = form->screen())
        form->move(screen->availableGeometry().center() - form->rect().center());
    form->show();
    const int result = application.exec();
    delete form;
    return result;
}
