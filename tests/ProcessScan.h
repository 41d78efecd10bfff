#pragma once
// The processes a test has started somewhere, found by where they are: the
// ones that work in a folder (or in one inside it, or in one removed from
// under them), or whose command line names it.

#include <dirent.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testing_support {

// A file of /proc as it reads; empty where the process has gone meanwhile.
inline std::string ProcFile(const std::string& path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0)
        text.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

inline std::vector<pid_t> ProcessesAt(const std::string& folder)
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        char cwd[4096];
        const ssize_t n = ::readlink(("/proc/" + name + "/cwd").c_str(), cwd, sizeof cwd);
        const std::string at = n > 0 ? std::string(cwd, static_cast<std::size_t>(n)) : "";
        const std::string command = ProcFile("/proc/" + name + "/cmdline");
        if (at == folder || at.starts_with(folder + "/") || at == folder + " (deleted)" ||
            command.find(folder) != std::string::npos)
            found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    ::closedir(proc);
    return found;
}

} // namespace testing_support
