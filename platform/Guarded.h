// The guard around every handler reached from Qt, and the error display it
// reports to.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

namespace platform {

// The text the error display shows for an error message: the message with
// "." appended when its last character sorts after ".".
std::string ErrorDisplayText(const std::string& message);

// Replaces the message box (tests read what it would show). An empty
// function restores the message box titled "Korvane".
using ErrorDisplay = std::function<void(const std::string& text)>;
void SetErrorDisplay(ErrorDisplay display);

// Shows an error that ended a handler. Never throws, and never opens a box
// from inside another box's event loop.
void ShowError(const std::exception& error) noexcept;

// Runs a handler reached from Qt (a user's click, a resize): an exception
// ends the handler and is shown; nothing reaches Qt's event loop.
template <class Handler>
void Guarded(Handler&& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowError(error);
    } catch (...) {
        ShowError(std::runtime_error("Unknown error"));
    }
}

}  // namespace platform
