// The CSV being written: made under a temporary name in the target's folder
// (record::TargetFile: never replaces a file without --overwrite, never a
// folder, link or device), filled through a fixed buffer with every write's
// result checked, and put at its path only when complete. A failed export
// removes its temporary file and leaves the path as it was.
#pragma once

#include "record/TargetFile.h"

#include <charconv>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace review {

class CsvOutput {
public:
    CsvOutput();
    ~CsvOutput();
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;

    // False with `reason` when the target is refused or cannot be made.
    bool Create(const std::string& path, record::Existing existing, std::string& reason);

    // Appends to the buffer, writing it out when it fills. After a failed
    // write these do nothing; Failed() and Reason() tell.
    void Put(std::string_view text)
    {
        if (Room() < text.size() && !Drain())
            return;
        if (text.size() > Capacity)
            return Fail("line longer than the buffer");
        text.copy(buffer_.get() + used_, text.size());
        used_ += text.size();
    }
    void Put(char c)
    {
        if (Room() < 1 && !Drain())
            return;
        buffer_[used_++] = c;
    }
    // The shortest text that reads back as the same double.
    void Put(double value)
    {
        if (Room() < 32 && !Drain())
            return;
        used_ = size_t(std::to_chars(buffer_.get() + used_, buffer_.get() + Capacity, value).ptr - buffer_.get());
    }
    void Put(uint16_t value)
    {
        if (Room() < 8 && !Drain())
            return;
        used_ = size_t(std::to_chars(buffer_.get() + used_, buffer_.get() + Capacity, value).ptr - buffer_.get());
    }

    // Writes what is buffered, syncs the file and puts it at its path.
    bool Finish();
    // Removes the temporary file now (the destructor would).
    void Abandon();

    bool Failed() const { return !reason_.empty(); }
    const std::string& Reason() const { return reason_; }
    const std::string& Path() const { return target_.Path(); }
    uint64_t BytesWritten() const { return written_; }

private:
    static constexpr size_t Capacity = size_t(1) << 20;
    size_t Room() const { return Capacity - used_; }
    bool Drain();
    void Fail(const std::string& reason);

    record::TargetFile target_;
    int fd_ = -1;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    uint64_t written_ = 0;
    std::string reason_;
};

}  // namespace review
