#pragma once
// Writing whole files safely.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace platform {

// A file operation failed; the message carries the system's reason.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes size bytes to path (relative to the current directory) through a
// temporary file in the same folder, which replaces the target only once
// every byte is written and flushed. On failure raises EInOutError with the
// system's message; the previous file is then left as it was and no partial
// file remains.
void WriteFileReplacing(const std::string& path, const void* data, std::size_t size);

bool FileExists(const std::string& path);

} // namespace platform
