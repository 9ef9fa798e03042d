/*
 * Keeps a recording under a temporary name in the target's folder until it is given the target's
 * name. Create runs CheckTarget, makes the temporary file and locks it; PutInPlace then moves it
 * to the target, and Discard removes it if that has not happened. The descriptor fd_ stays the
 * same through the move, so reserving, syncing and Size work before and after it. The lock Create
 * takes is one that LockedByAnother finds when CheckTarget looks at a file in use.
 */
#include "record/TargetFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/falloc.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace record {

namespace {

// Another program holds a write lock on the file at `path` (a recorder's).
bool LockedByAnother(const std::string& path)
{
    // O_NONBLOCK keeps the open from waiting if a FIFO has taken the name since CheckTarget's
    // lstat, and O_NOFOLLOW refuses a link.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Zeroed start and length cover the whole file, and OFD locks require l_pid to be 0.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // F_OFD_GETLK only asks: the kernel sets l_type to F_UNLCK if the lock could be had. A shared
    // lock conflicts with a write lock too, so it also counts.
    const bool locked = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return locked;
}

TargetCheck Problem(TargetProblem problem, std::string reason) { return {problem, std::move(reason)}; }

bool SyncFolder(const std::string& folder, std::string& reason)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        reason = std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    close(fd);
    return true;
}

}  // namespace

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TargetCheck CheckTarget(const std::string& path, Existing existing)
{
    if (path.empty())
        return Problem(TargetProblem::NotAFile, "no file name");
    const std::string name = NameOf(path);
    if (name.empty() || name == "." || name == "..")
        return Problem(TargetProblem::NotAFile, "it names a folder; name a file in it");
    struct stat target {};
    // lstat looks at a symbolic link itself, so that it can be refused below; stat would report
    // the file it leads to.
    if (lstat(path.c_str(), &target) != 0) {
        if (errno != ENOENT)
            return Problem(TargetProblem::Unreachable, std::strerror(errno));
        struct stat folder {};
        // ENOENT may mean that the file or its folder is missing; the stat of the folder tells
        // which.
        if (stat(FolderOf(path).c_str(), &folder) != 0)
            return Problem(TargetProblem::Unreachable, std::strerror(errno));
        if (!S_ISDIR(folder.st_mode))
            return Problem(TargetProblem::Unreachable, std::strerror(ENOTDIR));
        return {};
    }
    if (S_ISDIR(target.st_mode))
        return Problem(TargetProblem::NotAFile, "it is a folder; name a file in it");
    if (S_ISLNK(target.st_mode))
        return Problem(TargetProblem::NotAFile,
                       "it is a symbolic link, and a recording never writes through one; name the file itself");
    if (S_ISCHR(target.st_mode) || S_ISBLK(target.st_mode))
        return Problem(TargetProblem::NotAFile, "it is a device node, not a file");
    if (S_ISFIFO(target.st_mode))
        return Problem(TargetProblem::NotAFile, "it is a FIFO, not a file");
    if (!S_ISREG(target.st_mode))
        return Problem(TargetProblem::NotAFile, "it is a socket, not a file");
    // Asked before the Exists test, so that a file being recorded is told as in use whatever
    // `existing` is.
    if (LockedByAnother(path))
        return Problem(TargetProblem::InUse, "another program is recording to it");
    // rename asks for permission on the folder, not on the file, so without this a write-protected
    // file could be replaced.
    if ((target.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return Problem(TargetProblem::ReadOnly, "the file is read-only, and a recording never replaces it");
    if (existing == Existing::Refuse)
        return Problem(TargetProblem::Exists, "the file exists");
    return {};
}

TargetFile::~TargetFile()
{
    Discard();
    if (fd_ >= 0)
        close(fd_);
}

bool TargetFile::Create(const std::string& path, Existing existing, std::string& reason)
{
    const TargetCheck check = CheckTarget(path, existing);
    if (check.problem != TargetProblem::None) {
        reason = check.reason;
        return false;
    }
    path_ = path;
    existing_ = existing;
    // Short, so that any name the file system takes for the target works.
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    // Both bounds are inclusive: sizeof counts the closing zero byte, so the last letter is at
    // sizeof - 2, here 61.
    std::uniform_int_distribution<int> letter(0, sizeof Letters - 2);
    const std::string folder = FolderOf(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // In the target's own folder, since neither rename nor link crosses file systems.
        std::string partial = (folder == "/" ? "" : folder) + "/" + PartialPrefix;
        for (int i = 0; i < 6; ++i)
            partial += Letters[letter(random)];
        partial += ".h5";
        // 0666 less the umask, as any file a program makes.
        fd_ = open(partial.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd_ >= 0) {
            partial_ = std::move(partial);
            break;
        }
        if (errno != EEXIST) {
            reason = std::strerror(errno);
            return false;
        }
    }
    if (fd_ < 0) {
        reason = "no free temporary name in its folder";
        return false;
    }
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // An OFD lock belongs to the open file description, so it holds through the rename, and
    // closing another descriptor of the file does not drop it.
    if (fcntl(fd_, F_OFD_SETLK, &lock) != 0) {
        reason = std::strerror(errno);
        Discard();
        return false;
    }
    return true;
}

bool TargetFile::PutInPlace(std::string& reason)
{
    if (inPlace_)
        return true;
    if (existing_ == Existing::Replace) {
        // Whatever is there now must still be a file the user agreed to replace.
        const TargetCheck check = CheckTarget(path_, Existing::Replace);
        if (check.problem != TargetProblem::None) {
            reason = check.reason;
            return false;
        }
        if (rename(partial_.c_str(), path_.c_str()) != 0) {
            reason = std::strerror(errno);
            return false;
        }
    } else if (renameat2(AT_FDCWD, partial_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) {
            reason = "a file of that name appeared meanwhile, and was left as it was";
            return false;
        }
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
            reason = std::strerror(errno);
            return false;
        }
        // A file system without the flag: a hard link refuses an existing name too.
        if (link(partial_.c_str(), path_.c_str()) != 0) {
            reason = errno == EEXIST ? "a file of that name appeared meanwhile, and was left as it was"
                                     : std::strerror(errno);
            return false;
        }
        unlink(partial_.c_str());
    }
    // Set before the folder is synced: if that fails, false is returned with the file already
    // under its final name.
    inPlace_ = true;
    partial_.clear();
    // The new name survives a power cut only once its folder is on disk.
    return SyncFolder(FolderOf(path_), reason);
}

void TargetFile::Discard()
{
    if (inPlace_ || partial_.empty())
        return;
    unlink(partial_.c_str());
    partial_.clear();
}

bool TargetFile::Reserve(uint64_t bytes, std::string& reason)
{
    if (!canReserve_ || bytes <= reserved_)
        return true;
    // `bytes` is a total from the file's start, so only what lies beyond reserved_ is asked for:
    // with 4 MiB reserved and 10 MiB wanted, 6 MiB from offset 4 MiB. KEEP_SIZE leaves the file's
    // length, and so Size(), unchanged.
    if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, off_t(reserved_), off_t(bytes - reserved_)) != 0) {
        if (errno == EOPNOTSUPP || errno == ENOSYS) {
            // Not a failure: the caller goes on without reserved space, and later calls return at
            // once.
            canReserve_ = false;
            return true;
        }
        reason = std::strerror(errno);
        return false;
    }
    reserved_ = bytes;
    return true;
}

bool TargetFile::SyncData(std::string& reason) const
{
    // fdatasync leaves out metadata not needed to read the data back, such as times; the fsync in
    // Sync writes that too.
    if (fdatasync(fd_) == 0)
        return true;
    reason = std::strerror(errno);
    return false;
}

bool TargetFile::Sync(std::string& reason) const
{
    if (fsync(fd_) == 0)
        return true;
    reason = std::strerror(errno);
    return false;
}

uint64_t TargetFile::Size() const
{
    struct stat held {};
    return fstat(fd_, &held) == 0 ? uint64_t(held.st_size) : 0;
}

bool TargetFile::StillThere(std::string& reason) const
{
    struct stat now {};
    struct stat held {};
    if (stat(CurrentName().c_str(), &now) != 0) {
        reason = std::string(std::strerror(errno)) + " (the file or its folder was removed)";
        return false;
    }
    // An inode number is unique only within its device, so both are compared. They differ when
    // another file has taken the name while fd_ still holds the first.
    if (fstat(fd_, &held) != 0 || now.st_dev != held.st_dev || now.st_ino != held.st_ino) {
        reason = "the path names another file now";
        return false;
    }
    return true;
}

}  // namespace record
