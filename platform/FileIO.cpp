#include "platform/FileIO.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace platform {
namespace {

std::string Reason(int error) { return std::error_code(error, std::generic_category()).message(); }

// As the kernel counts: a chain of more links than this is taken for a loop.
constexpr int kMaxLinks = 40;

// The final target of a chain of symbolic links; the name itself when it is
// no link or names nothing yet. Returns false with errno set on failure.
bool FollowLinks(const std::string& name, std::string& target)
{
    target = name;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0)
            return errno == ENOENT; // a new file, or a dangling link's target
        if (!S_ISLNK(st.st_mode))
            return true;
        if (hops == kMaxLinks) {
            errno = ELOOP;
            return false;
        }
        std::string link(static_cast<std::size_t>(st.st_size) + 1, '\0');
        ssize_t length;
        // The link may change between lstat and readlink: read until it fits.
        while ((length = ::readlink(target.c_str(), link.data(), link.size())) >= static_cast<ssize_t>(link.size()))
            link.resize(link.size() * 2);
        if (length < 0)
            return false;
        link.resize(static_cast<std::size_t>(length));
        const auto slash = target.rfind('/');
        if (link.front() == '/' || slash == std::string::npos)
            target = link;
        else
            target = target.substr(0, slash + 1) + link;
    }
}

// A name no other save picks at the same moment: the process, a counter and
// the clock.
std::string UniqueSuffix()
{
    static std::atomic<std::uint64_t> counter{0};
    std::uint64_t x = static_cast<std::uint64_t>(::getpid()) << 32 ^ counter.fetch_add(1) ^
                      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 8; ++i) {
        x = x * 6364136223846793005u + 1442695040888963407u;
        out += digits[(x >> 33) % 36];
    }
    return out;
}

} // namespace

FileWriter::FileWriter(std::string name) : name_(std::move(name))
{
    buffer_ = std::make_unique_for_overwrite<unsigned char[]>(kBufferSize);
    if (!FollowLinks(name_, target_))
        Fail(errno);
    struct stat st {};
    if (::lstat(target_.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            Fail(EISDIR);
        if (!S_ISREG(st.st_mode)) {
            way_ = Way::Direct;
            fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
            if (fd_ < 0)
                Fail(errno);
            return;
        }
        existed_ = true;
        owner_ = st.st_uid;
        group_ = st.st_gid;
        mode_ = st.st_mode;
    } else if (errno != ENOENT) {
        Fail(errno);
    }
    if (!OpenTemporary()) {
        const int error = errno;
        if (existed_ && (error == EACCES || error == EPERM)) {
            OpenInPlace();
            return;
        }
        Fail(error);
    }
    if (existed_) {
        struct stat made {};
        if (::fstat(fd_, &made) != 0)
            Fail(errno);
        if ((made.st_uid != owner_ || made.st_gid != group_) && ::fchown(fd_, owner_, group_) != 0) {
            // Only root gives a file away: keep the owner by writing in place.
            CloseFile();
            ::unlink(temporary_.c_str());
            temporary_.clear();
            OpenInPlace();
        }
    }
}

FileWriter::~FileWriter()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
}

bool FileWriter::OpenTemporary()
{
    const auto slash = target_.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (base.empty()) {
        errno = EISDIR; // "name/" names a folder
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = folder + "." + base + "." + UniqueSuffix() + "~";
        // 0666: the umask then gives a new file its usual mode.
        fd_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ >= 0) {
            temporary_ = std::move(candidate);
            way_ = Way::Replace;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void FileWriter::OpenInPlace()
{
    way_ = Way::InPlace;
    // Not truncated yet: the old bytes stay until new ones cover them.
    fd_ = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0)
        Fail(errno);
}

void FileWriter::CloseFile()
{
    const int fd = fd_;
    fd_ = -1;
    // Linux releases the descriptor even when close reports EINTR.
    if (::close(fd) != 0 && errno != EINTR)
        Fail(errno);
}

void FileWriter::Fail(int error)
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    throw EInOutError("Cannot save \"" + name_ + "\": " + Reason(error));
}

void FileWriter::WriteAll(const unsigned char* data, std::size_t size)
{
    if (fd_ < 0)
        throw EInOutError("Cannot save \"" + name_ + "\": the file is closed");
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(errno);
        }
        if (n == 0)
            Fail(ENOSPC);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void FileWriter::Flush()
{
    WriteAll(buffer_.get(), used_);
    flushed_ += used_;
    used_ = 0;
}

void FileWriter::WriteThrough(const void* data, std::size_t size)
{
    Flush();
    if (size >= kBufferSize) {
        WriteAll(static_cast<const unsigned char*>(data), size);
        flushed_ += size;
    } else {
        std::memcpy(buffer_.get(), data, size);
        used_ = size;
    }
}

void FileWriter::Commit()
{
    Flush();
    switch (way_) {
    case Way::Replace:
        if (::fsync(fd_) != 0)
            Fail(errno);
        // After fchown, which clears the set-id bits.
        if (existed_ && ::fchmod(fd_, mode_ & 07777) != 0)
            Fail(errno);
        CloseFile();
        if (::rename(temporary_.c_str(), target_.c_str()) != 0)
            Fail(errno);
        temporary_.clear();
        break;
    case Way::InPlace:
        if (::ftruncate(fd_, static_cast<off_t>(flushed_)) != 0 || ::fsync(fd_) != 0)
            Fail(errno);
        CloseFile();
        break;
    case Way::Direct:
        // FIFOs and character devices cannot be synced.
        if (::fsync(fd_) != 0 && errno != EINVAL)
            Fail(errno);
        CloseFile();
        break;
    }
    committed_ = true;
}

void WriteFile(const std::string& name, const void* data, std::size_t size)
{
    FileWriter file(name);
    file.Write(data, size);
    file.Commit();
}

FileReader::FileReader(std::string name) : name_(std::move(name))
{
    // Non-blocking, so that a FIFO is refused instead of waited on.
    fd_ = ::open(name_.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        Fail(Reason(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0)
        Fail(Reason(errno));
    if (S_ISDIR(st.st_mode))
        Fail(Reason(EISDIR));
    if (!S_ISREG(st.st_mode))
        Fail("not a regular file");
    size_ = static_cast<std::uint64_t>(st.st_size);
}

FileReader::~FileReader()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void FileReader::Fail(const std::string& reason) const
{
    throw EInOutError("Cannot read \"" + name_ + "\": " + reason);
}

void FileReader::ReadAt(std::uint64_t offset, void* data, std::size_t size) const
{
    auto* out = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::pread(fd_, out, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Fail(Reason(errno));
        }
        if (n == 0)
            Fail("it changed while it was read");
        out += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
}

std::vector<unsigned char> FileReader::ReadAll() const
{
    std::vector<unsigned char> bytes(static_cast<std::size_t>(size_));
    ReadAt(0, bytes.data(), bytes.size());
    return bytes;
}

bool FileExists(const std::string& name)
{
    struct stat st {};
    return ::lstat(name.c_str(), &st) == 0;
}

} // namespace platform
