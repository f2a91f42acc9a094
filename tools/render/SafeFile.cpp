#include "SafeFile.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace render
{
namespace
{
// The open temporary file's path, for the signal handler (which may only call unlink).
char pendingPath[4096] = {};
volatile std::sig_atomic_t pending = 0;

void setPending(const juce::File& file)
{
    pending = 0;
    const auto path = file.getFullPathName().toStdString();
    if (path.size() < sizeof(pendingPath))
    {
        std::memcpy(pendingPath, path.c_str(), path.size() + 1);
        pending = 1;
    }
}

void clearPending()
{
    pending = 0;
}

extern "C" void removePendingAndStop(int signalNumber)
{
    if (pending) ::unlink(pendingPath);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

juce::String systemError(int code)
{
    return juce::String(std::strerror(code));
}

/** Renames without replacing an existing target; falls back to a check and a plain rename on
    file systems that cannot refuse (the window is only the length of the check). */
int renameNoReplace(const char* from, const char* to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
    if (::access(to, F_OK) == 0)
    {
        errno = EEXIST;
        return -1;
    }
    return std::rename(from, to);
}
} // namespace

/** Writes straight to a file descriptor, remembering the first failure (a full disk, a lost
    device), so that commit() can refuse to publish a short file. */
class SafeFile::Stream : public juce::OutputStream
{
public:
    explicit Stream(int descriptor) : fd(descriptor) {}
    ~Stream() override { close(); }

    void flush() override {}
    bool setPosition(juce::int64 to) override
    {
        if (failed) return false;
        if (::lseek(fd, (off_t)to, SEEK_SET) < 0) return fail();
        position = to;
        return true;
    }
    juce::int64 getPosition() override { return position; }
    bool write(const void* data, size_t bytes) override
    {
        const char* p = static_cast<const char*>(data);
        while (bytes > 0 && !failed)
        {
            const auto written = ::write(fd, p, bytes);
            if (written < 0)
            {
                if (errno == EINTR) continue;
                return fail();
            }
            p += written;
            bytes -= (size_t)written;
            position += written;
        }
        return !failed;
    }

    /** fsync and close; false (with the reason kept) when either fails or a write failed. */
    bool finish()
    {
        if (!failed && ::fsync(fd) != 0) fail();
        if (fd >= 0 && ::close(fd) != 0 && !failed) fail();
        fd = -1;
        return !failed;
    }
    void close()
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    int errorCode() const { return code; }

private:
    bool fail()
    {
        if (!failed) code = errno;
        failed = true;
        return false;
    }

    int fd;
    juce::int64 position = 0;
    bool failed = false;
    int code = 0;
};

SafeFile::SafeFile(const juce::File& target, bool overwrite) : destination(target), replace(overwrite) {}

SafeFile::~SafeFile()
{
    discard();
}

bool SafeFile::open()
{
    const auto folder = destination.getParentDirectory();
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        const auto name = "." + destination.getFileName() + "." +
                          juce::String::toHexString(juce::Random::getSystemRandom().nextInt()) + ".part";
        const auto candidate = folder.getChildFile(name);
        setPending(candidate); // before the file exists: a signal in between removes nothing else
        const int fd =
            ::open(candidate.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
        {
            temp = candidate;
            out = std::make_unique<Stream>(fd);
            return true;
        }
        clearPending();
        if (errno != EEXIST)
        {
            problem = "cannot write " + destination.getFullPathName().quoted() + ": " + systemError(errno);
            return false;
        }
    }
    problem = "cannot make a temporary file in " + folder.getFullPathName().quoted();
    return false;
}

juce::OutputStream& SafeFile::stream()
{
    jassert(out != nullptr);
    return *out;
}

bool SafeFile::commit()
{
    if (out == nullptr) return false;
    if (!out->finish())
    {
        problem =
            "cannot write " + destination.getFullPathName().quoted() + ": " + systemError(out->errorCode());
        discard();
        return false;
    }
    out.reset();
    const auto from = temp.getFullPathName(), to = destination.getFullPathName();
    const int result = replace ? std::rename(from.toRawUTF8(), to.toRawUTF8())
                               : renameNoReplace(from.toRawUTF8(), to.toRawUTF8());
    if (result != 0)
    {
        problem = errno == EEXIST ? to.quoted() + " already exists (--force replaces it)"
                                  : "cannot write " + to.quoted() + ": " + systemError(errno);
        discard();
        return false;
    }
    temp = juce::File();
    clearPending();
    return true;
}

void SafeFile::discard()
{
    out.reset();
    if (temp != juce::File()) ::unlink(temp.getFullPathName().toRawUTF8());
    temp = juce::File();
    clearPending();
}

void SafeFile::installSignalCleanup()
{
    for (const int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, removePendingAndStop);
}

} // namespace render
