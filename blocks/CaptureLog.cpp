#include "blocks/CaptureLog.h"

#include "platform/Errors.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

void CaptureLog::ArmCaptureLogClick()
{
    CaptureIndex = 0;
    CaptureState = Armed;
}

void CaptureLog::Reset()
{
    CaptureIndex = 0;
    CaptureState = Idle;
}

void CaptureLog::ForgetCaptured()
{
    if (CaptureState == Ready)
        Reset();
}

bool CaptureLog::TakeDrawnBlock(std::span<const uint16_t> words)
{
    if (CaptureState != Armed)
        return false;
    // Nothing of an earlier, longer capture passes for this one.
    const size_t captured = std::min(words.size(), CaptureLogLength);
    std::copy_n(words.begin(), captured, Entries.begin());
    std::fill(Entries.begin() + ptrdiff_t(captured), Entries.end(), uint16_t(0));
    CaptureState = Ready;
    return true;
}

std::string CaptureLog::CaptureLogText() const
{
    std::string text;
    text.reserve(CaptureLogLength * 17 + CaptureLogLength / 3 + 2);
    for (size_t i = 0; i < CaptureLogLength; ++i) {
        text += ToBinaryText(Entries[i], 16);
        text += i % 3 == 2 ? "\r\n" : "\t";
    }
    return text;
}

void CaptureLog::Save(const std::string& fileName) const { SaveTextFile(CaptureLogText(), fileName); }

std::string ToBinaryText(uint32_t value, int minDigits)
{
    char digits[32];
    int count = 0;
    do {
        digits[count++] = char('0' + (value & 1));
        value >>= 1;
    } while (value != 0 || count < std::min(minDigits, 32));
    std::string text;
    if (minDigits > 32)
        text.assign(size_t(minDigits - 32), '0');
    for (int i = count - 1; i >= 0; --i)
        text += digits[i];
    return text;
}

namespace {

[[noreturn]] void RaiseFileError(const char* verb, const std::string& fileName, const std::string& reason)
{
    const QFileInfo info(QString::fromStdString(fileName));
    QString folder = info.absolutePath();
    // A current folder that was removed has no name of its own any more;
    // the kernel still tells where it was.
    if (!QDir::isAbsolutePath(folder))
        folder = QFileInfo(QStringLiteral("/proc/self/cwd")).symLinkTarget();
    throw platform::FileCreateError(std::string("Cannot ") + verb + " file " + info.fileName().toStdString() + " in " +
                                  folder.toStdString() + ": " + reason + ".");
}

// Six letters or digits, as mkstemp would put in place of its XXXXXX.
std::string RandomSuffix()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix(6, ' ');
    for (char& c : suffix)
        c = letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return suffix;
}

}  // namespace

void SaveTextFile(const std::string& text, const std::string& fileName)
{
    // Never through a symbolic link: the name is replaced, not its target.
    struct stat existing {};
    const bool exists = ::lstat(fileName.c_str(), &existing) == 0;
    if (exists) {
        if (S_ISLNK(existing.st_mode))
            RaiseFileError("create", fileName, "it is a symbolic link");
        if (S_ISDIR(existing.st_mode))
            RaiseFileError("create", fileName, std::strerror(EISDIR));
    }
    // Not while another program holds the old file locked; held until the
    // new one has taken its name.
    const int old = ::open(fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (old >= 0 && ::flock(old, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(old);
        RaiseFileError("create", fileName, std::strerror(error));
    }
    const auto closeOld = qScopeGuard([old] {
        if (old >= 0)
            ::close(old);
    });

    // The new text goes to a file beside it and replaces the old one only
    // once all of it is on disk, so a failed write leaves the old file whole.
    const QFileInfo info(QString::fromStdString(fileName));
    const std::string prefix = info.absolutePath().toStdString() + "/." + info.fileName().toStdString() + ".";
    std::string temporary;
    // Created as any new file of the user's is (0666 less the umask), not
    // mkstemp's 0600; a file that exists keeps its mode.
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        temporary = prefix + RandomSuffix();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt == 100))
            RaiseFileError("create", fileName, std::strerror(errno));
    }
    int error = 0;
    if (old >= 0 && ::fstat(old, &existing) != 0)
        error = errno;
    if (exists && error == 0 && ::fchmod(fd, existing.st_mode & 07777) != 0)
        error = errno;
    for (size_t written = 0; written < text.size() && error == 0;) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n > 0)
            written += size_t(n);
        else if (n < 0 && errno != EINTR)
            error = errno;
        else if (n == 0)
            error = EIO;
    }
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.c_str(), fileName.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        RaiseFileError("write", fileName, std::strerror(error));
    }
}
