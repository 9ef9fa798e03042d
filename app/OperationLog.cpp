/*
 * Appends lines to the list widget and counts the failures among them, so a caller can compare the
 * count before and after a run of steps.
 */
#include "app/OperationLog.h"

#include "platform/Conversions.h"

#include <QListWidget>

void OperationLog::AddLog(const std::string& text)
{
    auto* item = new QListWidgetItem(QString::fromStdString(text));
    item->setSizeHint(QSize(-1, 13));
    // The list takes ownership of the item here.
    list_.addItem(item);
    list_.setCurrentItem(item);
    list_.scrollToItem(item);
}

void OperationLog::LogError(const std::string& text)
{
    ++errorLines_;
    AddLog(text);
}

bool OperationLog::LogResult(uint32_t result, const std::string& failedStep)
{
    if (result == 0)
        return true;
    LogError("Error " + platform::UIntToStr(result) + " " + failedStep + ".");
    return false;
}
