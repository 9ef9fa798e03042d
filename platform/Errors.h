// Error kinds of the runtime layer. Handlers raise these; the guard around
// every handler reached from Qt shows them (Guarded.h).
#pragma once

#include <exception>
#include <string>

namespace platform {

// The general error kind: a message and nothing else.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

// Text that is not a number where one is needed.
class ConversionError : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be created.
class FileCreateError : public Exception {
public:
    using Exception::Exception;
};

}  // namespace platform
