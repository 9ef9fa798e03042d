#include "platform/Guarded.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

namespace {

ErrorDisplay& CurrentErrorDisplay()
{
    static ErrorDisplay display;
    return display;
}

void ShowMessageBox(const std::string& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Korvane"), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

}  // namespace

std::string ErrorDisplayText(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

void SetErrorDisplay(ErrorDisplay display) { CurrentErrorDisplay() = std::move(display); }

void ShowError(const std::exception& error) noexcept
{
    // A box's own event loop runs other handlers; an error in one of those
    // must not open a box inside the box, and so on without end.
    static bool showing = false;
    if (showing)
        return;
    showing = true;
    try {
        const std::string text = ErrorDisplayText(error.what());
        if (CurrentErrorDisplay())
            CurrentErrorDisplay()(text);
        else
            ShowMessageBox(text);
    } catch (...) {
        // Nothing is left to report with.
    }
    showing = false;
}

}  // namespace platform
