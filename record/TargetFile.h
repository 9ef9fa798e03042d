// Where a recording goes on disk, and what it may do there: the file is made
// under a temporary name in the target's folder, locked, and put at the
// target's path only once it holds a block. It never replaces anything but a
// plain file, and that only with the caller's consent; it never writes
// through a symbolic link; it never touches a file another recorder holds.
#pragma once

#include <cstdint>
#include <string>

namespace record {

// What to do with a plain file already at the target's path.
enum class Existing {
    Refuse,
    Replace,  // the user agreed to replace it (a dialog asked, or --overwrite)
};

enum class TargetProblem {
    None,
    Exists,       // a plain file, and Existing::Refuse
    ReadOnly,     // a plain file without write permission: never replaced
    NotAFile,     // a folder, symbolic link, device node, FIFO or socket
    InUse,        // another program is recording to it
    Unreachable,  // its folder cannot be looked into (reason from errno)
    NameTooLong,  // a split recording's part names would not fit the file system's names
};

struct TargetCheck {
    TargetProblem problem = TargetProblem::None;
    std::string reason;  // "" when problem is None, else for "Cannot create <path>: <reason>"
};

// The folder part of `path` ("." for a bare name, "/" for a name in the
// root) and the name after its last slash.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);

// Whether a recording may go to `path` now. A recording in progress repeats
// the check when it puts its file in place.
TargetCheck CheckTarget(const std::string& path, Existing existing);

// Recordings are made as ".korvane-partial-XXXXXX.h5" in the target's folder;
// one left behind after a SIGKILL or power cut can be told by this prefix.
inline constexpr char PartialPrefix[] = ".korvane-partial-";

// The file being recorded: its temporary name, the descriptor that holds the
// lock (an open-file-description lock, which HDF5's own flock on open does
// not conflict with, so readers in single-writer/multiple-reader mode still
// open it), and whether it is at the target's path yet.
class TargetFile {
public:
    TargetFile() = default;
    // Removes the temporary file when it was never put in place.
    ~TargetFile();
    TargetFile(const TargetFile&) = delete;
    TargetFile& operator=(const TargetFile&) = delete;

    // Checks the target, then creates and locks the temporary file. False,
    // with `reason` set, when either fails.
    bool Create(const std::string& path, Existing existing, std::string& reason);

    // Moves the file to the target's path (without Replace, refusing a file
    // that appeared there meanwhile) and syncs the folder. False, with
    // `reason`, when it cannot; the temporary file then stays until
    // Discard or the destructor.
    bool PutInPlace(std::string& reason);
    // Removes the temporary file if the file was never put in place.
    void Discard();

    // Makes sure the file system has room for the file up to `bytes`
    // (fallocate, keeping the file's size): a full disk then shows here,
    // before the library writes, and what was reserved is left for what the
    // library must still write to close the file cleanly. False with
    // `reason` when there is no room; true where the file system cannot
    // reserve (the writes then find out for themselves).
    bool Reserve(uint64_t bytes, std::string& reason);

    // fdatasync of the file; false with `reason` on failure.
    bool SyncData(std::string& reason) const;
    // fsync of the file (its size and times as well).
    bool Sync(std::string& reason) const;
    // The file's size now.
    uint64_t Size() const;

    const std::string& Path() const { return path_; }
    // Where the file is now: the temporary name until it is put in place.
    const std::string& CurrentName() const { return inPlace_ ? path_ : partial_; }
    bool InPlace() const { return inPlace_; }
    // The path still names the file this object holds (it was not removed,
    // replaced or moved away); false with `reason` when it does not.
    bool StillThere(std::string& reason) const;

private:
    std::string path_;
    std::string partial_;
    Existing existing_ = Existing::Refuse;
    int fd_ = -1;
    bool inPlace_ = false;
    uint64_t reserved_ = 0;
    bool canReserve_ = true;
};

}  // namespace record
