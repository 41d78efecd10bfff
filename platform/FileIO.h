#pragma once
// The one place that knows how files are written and read. A file name is
// the system's bytes and goes to the system unchanged, so every name the
// system allows (bytes that are no UTF-8 included) names that very file.
// Failures are raised as EInOutError carrying the name as given and the
// system's reason ("Permission denied", "Too many levels of symbolic links").

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace platform {

// A file operation failed; the message carries the system's reason.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file was read but does not hold what its format requires; the message
// names the file and the problem.
class EFileFormatError : public EInOutError {
public:
    using EInOutError::EInOutError;
};

// Writes one file through a buffer of kBufferSize bytes, never holding a
// copy of the whole file. Where the bytes go depends on what the name is:
// - a regular file, or a name not taken yet: a temporary file in the same
//   folder, flushed to the disk (fsync) and renamed over the target in
//   Commit. The old file stays whole until then. A replaced file keeps its
//   owner, group and mode (set-id bits too); a new one gets the mode any
//   created file gets (0666 less the umask).
// - a symbolic link: followed to its final target, which is written as
//   above; the link stays.
// - anything else but a folder (a FIFO, a device node): opened and written
//   directly, never replaced. A FIFO waits for a reader.
// - Not atomic: a regular file in a folder that refuses a temporary file
//   (no permission to create one there), or one whose owner or group a new
//   file cannot take (saving another user's file without being root), is
//   written in place: overwritten from its start, then cut to the new
//   length. A failure part way leaves it damaged; the system's reason is
//   raised all the same.
// Raises EInOutError "Cannot save "<name>": <reason>" from the constructor,
// Write or Commit. Destroyed before Commit (or after a failure), it removes
// its temporary file and leaves the target as it was. Not thread-safe.
class FileWriter {
public:
    static constexpr std::size_t kBufferSize = std::size_t{1} << 20;
    // How the bytes reach the target (see above).
    enum class Way { Replace, InPlace, Direct };

    explicit FileWriter(std::string name);
    ~FileWriter();
    FileWriter(const FileWriter&) = delete;
    FileWriter& operator=(const FileWriter&) = delete;

    void Write(const void* data, std::size_t size)
    {
        if (size <= kBufferSize - used_) {
            std::memcpy(buffer_.get() + used_, data, size);
            used_ += size;
            return;
        }
        WriteThrough(data, size);
    }
    // Everything written reaches the target, or an error is raised.
    void Commit();

    Way HowWritten() const { return way_; }
    // Bytes passed to Write so far.
    std::uint64_t Written() const { return flushed_ + used_; }

private:
    [[noreturn]] void Fail(int error);
    void WriteThrough(const void* data, std::size_t size);
    void Flush();
    void WriteAll(const unsigned char* data, std::size_t size);
    // Creates the temporary file; false with errno set when the folder refuses.
    bool OpenTemporary();
    void OpenInPlace();
    void CloseFile();

    std::string name_;   // as the caller gave it, for messages
    std::string target_; // after following links
    std::string temporary_;
    Way way_ = Way::Replace;
    int fd_ = -1;
    bool existed_ = false;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
    bool committed_ = false;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t used_ = 0;
    std::uint64_t flushed_ = 0;
};

// Writes size bytes to name, as FileWriter does.
void WriteFile(const std::string& name, const void* data, std::size_t size);

// Reads a regular file whose size is known before anything is read, so a
// reader can check what a file claims against its size before it allocates.
// Raises EInOutError "Cannot read "<name>": <reason>": the system's, or "not
// a regular file" for a FIFO, device or socket (no size to check), or "it
// changed while it was read" when it ends sooner than its size said.
class FileReader {
public:
    explicit FileReader(std::string name);
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;

    const std::string& Name() const { return name_; }
    // Size in bytes when it was opened.
    std::uint64_t Size() const { return size_; }
    // Exactly size bytes from offset.
    void ReadAt(std::uint64_t offset, void* data, std::size_t size) const;
    // All Size() bytes.
    std::vector<unsigned char> ReadAll() const;

private:
    [[noreturn]] void Fail(const std::string& reason) const;

    std::string name_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// Any kind of entry counts, a dangling symbolic link too: the user is asked
// before it is replaced.
bool FileExists(const std::string& name);

} // namespace platform
