/*
 * Text gathers in the buffer, Drain writes it to the temporary file, and Finish makes that file
 * the result. The first failure is kept in reason_ and stops all later writing, so callers may
 * check once at the end.
 */
#include "review/CsvOutput.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace review {

CsvOutput::CsvOutput() : buffer_(new char[Capacity]) {}

CsvOutput::~CsvOutput()
{
    if (fd_ >= 0)
        close(fd_);
    // The TargetFile removes the temporary file unless it was put in place.
}

bool CsvOutput::Create(const std::string& path, record::Existing existing, std::string& reason)
{
    if (!target_.Create(path, existing, reason))
        return false;
    // A second descriptor for the data: TargetFile's holds the lock.
    fd_ = open(target_.CurrentName().c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd_ < 0) {
        reason = std::strerror(errno);
        target_.Discard();
        return false;
    }
    return true;
}

void CsvOutput::Fail(const std::string& reason)
{
    if (reason_.empty())
        reason_ = reason;
    // Text put in after a failure lands in the buffer at most, since Drain refuses to write it.
    used_ = 0;
}

bool CsvOutput::Drain()
{
    if (Failed())
        return false;
    size_t done = 0;
    while (done < used_) {
        // write may take fewer bytes than asked, so the loop goes on from `done`.
        const ssize_t n = write(fd_, buffer_.get() + done, used_ - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(std::strerror(errno));
            return false;
        }
        done += size_t(n);
        written_ += uint64_t(n);
    }
    used_ = 0;
    return true;
}

void CsvOutput::Abandon()
{
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
    target_.Discard();
}

bool CsvOutput::Finish()
{
    if (!Drain())
        return false;
    std::string reason;
    // Synced before the move, so that the target's path does not name a file whose data is still
    // unwritten.
    if (fsync(fd_) != 0) {
        Fail(std::strerror(errno));
        return false;
    }
    if (close(fd_) != 0) {
        // Cleared on failure too, or the destructor would close the same number again.
        fd_ = -1;
        Fail(std::strerror(errno));
        return false;
    }
    fd_ = -1;
    if (!target_.PutInPlace(reason)) {
        Fail(reason);
        return false;
    }
    return true;
}

}  // namespace review
