/*
 * Each scope changes one process-wide setting in its constructor and restores a known state in its
 * destructor.
 */
#include "support/Scopes.h"

#include "platform/Guarded.h"
#include "veldox_sim.h"

#include <QDir>

SimulatorPowerOn::SimulatorPowerOn() { veldox_sim::Reset(); }
SimulatorPowerOn::~SimulatorPowerOn() { veldox_sim::Reset(); }

ErrorDisplayCapture::ErrorDisplayCapture()
{
    // The display holds a pointer to this object, which is why the destructor must take it back.
    platform::SetErrorDisplay([this](const std::string& text) { shown_.push_back(text); });
}

ErrorDisplayCapture::~ErrorDisplayCapture() { platform::SetErrorDisplay(nullptr); }

WorkingFolderScope::WorkingFolderScope(const QString& folder)
    : previous_(QDir::currentPath()), entered_(QDir::setCurrent(folder))
{
}

WorkingFolderScope::~WorkingFolderScope()
{
    if (entered_)
        QDir::setCurrent(previous_);
}
