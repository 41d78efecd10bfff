// The engraver's run: spawned in a process group of its own, watched, and
// ended with us. What the signal handler does here is system calls only,
// on fixed storage and atomic flags.

#include "cli/Engraving.h"

#include "platform/FileIO.h"
#include "platform/Quoting.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kKept = 16 * 1024;
// How often the engraver's memory is looked at: lilypond grows by tens of
// megabytes a second at most.
constexpr std::chrono::milliseconds kWatch{100};

// What the signal handler needs.
struct Active {
    std::atomic<bool> taken{false};
    std::atomic<pid_t> group{0}; // the engraver's process group while it runs
    std::atomic<bool> folderMade{false};
    char folder[4096];
    struct sigaction previous[std::size(kSignals)];
    bool caught[std::size(kSignals)];
    int subreaper = 0; // as it was before
    struct sigaction childEnded; // SIGCHLD's action before
};
Active active;

sigset_t TheSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : kSignals)
        sigaddset(&set, number);
    return set;
}

void GiveSignalsBack()
{
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (active.caught[i])
            ::sigaction(kSignals[i], &active.previous[i], nullptr);
}

// Removes what the folder open as `fd` holds, `depth` folders down. A pass
// that removed something is followed by another, for what a process that
// was just ended may have made meanwhile.
void EmptyFolder(int fd, int depth)
{
    alignas(8) char entries[2048];
    for (bool removed = true; removed;) {
        removed = false;
        if (::lseek(fd, 0, SEEK_SET) != 0)
            return;
        long n;
        while ((n = ::syscall(SYS_getdents64, fd, entries, sizeof entries)) > 0) {
            // Each entry: inode (8 bytes), offset (8), its length (2), type
            // (1), then the name, ended by a zero.
            for (long at = 0; at < n;) {
                unsigned short length;
                std::memcpy(&length, entries + at + 16, sizeof length);
                const char* name = entries + at + 19;
                at += length;
                if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                    continue;
                if (::unlinkat(fd, name, 0) == 0) {
                    removed = true;
                    continue;
                }
                if (errno != EISDIR || depth == 0)
                    continue;
                const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (sub < 0)
                    continue;
                EmptyFolder(sub, depth - 1);
                ::close(sub);
                if (::unlinkat(fd, name, AT_REMOVEDIR) == 0)
                    removed = true;
            }
        }
    }
}

void RemoveFolder(const char* path)
{
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return;
        EmptyFolder(fd, 4);
        ::close(fd);
        if (::rmdir(path) == 0 || errno != ENOTEMPTY)
            return;
        // A process of the group that has not gone yet may still make a file.
        const timespec pause{0, 10'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

// Reaps the leader of the group, then the rest of it: each of them, once
// its parent has gone, is a child of ours (a subreaper's), so that nothing
// of the group runs on when this returns.
int Reap(pid_t group)
{
    int status = 0;
    while (::waitpid(group, &status, 0) < 0 && errno == EINTR) {
    }
    while (::waitpid(-group, nullptr, 0) > 0 || errno == EINTR) {
    }
    return status;
}

// Ends every process of the group; the status of its leader.
int EndGroup(pid_t group)
{
    ::kill(-group, SIGKILL);
    return Reap(group);
}

// Ends the group that Run listed, its leader `pid`: killed before it is
// unlisted, so that a signal between the two still finds it.
int EndRun(pid_t pid)
{
    if (active.group.load() == pid)
        ::kill(-pid, SIGKILL);
    active.group = 0;
    return Reap(pid);
}

extern "C" void EndEngravingThenSignal(int number)
{
    const int saved = errno;
    if (const pid_t group = active.group.exchange(0); group > 0)
        EndGroup(group);
    if (active.folderMade.exchange(false))
        RemoveFolder(active.folder);
    // Then as before: the earlier actions take the signal once this returns.
    GiveSignalsBack();
    ::raise(number);
    errno = saved;
}

// The bytes resident in the processes of a process group.
int64_t GroupResidentBytes(pid_t group)
{
    static const long page = ::sysconf(_SC_PAGESIZE);
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    if (!proc)
        return 0;
    int64_t pages = 0;
    while (const dirent* entry = ::readdir(proc.get())) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        char path[sizeof entry->d_name + 16];
        std::snprintf(path, sizeof path, "/proc/%s/stat", entry->d_name);
        const platform::Descriptor stat(::open(path, O_RDONLY | O_CLOEXEC));
        char text[1024];
        const ssize_t n = stat ? ::read(stat.Get(), text, sizeof text - 1) : -1;
        if (n <= 0)
            continue;
        text[n] = '\0';
        // After the name in parentheses (which may hold anything) come the
        // state and then the fields from the parent's id on: the group is
        // the second of those, the resident pages the 21st.
        const char* at = std::strrchr(text, ')');
        if (at == nullptr || at[1] != ' ' || at[2] == '\0')
            continue;
        at += 3;
        long long fields[21] = {};
        for (long long& field : fields) {
            char* end = nullptr;
            field = std::strtoll(at, &end, 10);
            if (end == at)
                break;
            at = end;
        }
        if (fields[1] == group)
            pages += fields[20];
    }
    return pages * page;
}

// What came from the pipe, the last kKept bytes kept: the number of bytes
// read, 0 at its end, -1 when nothing is there now.
long Take(int fd, std::string& output)
{
    char chunk[65536];
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0)
        return errno == EINTR ? 1 : -1;
    output.append(chunk, static_cast<std::size_t>(n));
    if (output.size() > 2 * kKept)
        output.erase(0, output.size() - kKept);
    return n;
}

std::string Figure(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

[[noreturn]] void CannotRun(const std::string& program, int error)
{
    throw platform::EInOutError("Cannot run " + platform::QuotedName(program) + ": " + std::strerror(error));
}

} // namespace

Engraving::Engraving()
{
    if (active.taken.exchange(true))
        throw std::logic_error("one engraving at a time");
    const char* given = std::getenv("TMPDIR");
    // Absolute, as the engraver works in the folder itself.
    const char* chosen = given != nullptr && given[0] != '\0' ? given : "/tmp";
    std::error_code unknown;
    std::string base = std::filesystem::weakly_canonical(chosen, unknown).string();
    if (base.empty())
        base = chosen;
    while (base.size() > 1 && base.ends_with('/'))
        base.pop_back();
    const std::string pattern = base + "/rsd-notation-XXXXXX";
    if (pattern.size() >= sizeof active.folder) {
        active.taken = false;
        throw platform::EInOutError("Cannot make a temporary folder in " + platform::QuotedName(base) +
                                    ": its name is too long");
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction& old = active.previous[i];
        active.caught[i] = ::sigaction(kSignals[i], nullptr, &old) == 0 &&
                           ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_IGN);
    }
    // Blocked while the folder is made and listed, so that no signal finds
    // it made but not listed.
    const sigset_t signals = TheSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &signals, &before);
    struct sigaction action {};
    action.sa_handler = EndEngravingThenSignal;
    action.sa_mask = signals;
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        if (active.caught[i])
            ::sigaction(kSignals[i], &action, nullptr);
    std::memcpy(active.folder, pattern.c_str(), pattern.size() + 1);
    if (::mkdtemp(active.folder) == nullptr) {
        const int error = errno;
        GiveSignalsBack();
        active.taken = false;
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        throw platform::EInOutError("Cannot make a temporary folder in " + platform::QuotedName(base) + ": " +
                                    std::strerror(error));
    }
    active.folderMade = true;
    folder_ = active.folder;
    ::prctl(PR_GET_CHILD_SUBREAPER, &active.subreaper);
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    // Children are waited for: one that a SIGCHLD ignored by whoever started
    // us reaped on its own could not be told from one still running.
    struct sigaction waited {};
    waited.sa_handler = SIG_DFL;
    ::sigaction(SIGCHLD, &waited, &active.childEnded);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Engraving::~Engraving()
{
    const sigset_t signals = TheSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &signals, &before);
    if (const pid_t group = active.group.exchange(0); group > 0)
        EndGroup(group);
    if (active.folderMade.exchange(false))
        RemoveFolder(active.folder);
    GiveSignalsBack();
    ::sigaction(SIGCHLD, &active.childEnded, nullptr);
    ::prctl(PR_SET_CHILD_SUBREAPER, active.subreaper);
    active.taken = false;
    // A signal that came meanwhile acts now, as it did before.
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Engraving::Result Engraving::Run(const std::string& program, const std::vector<std::string>& arguments,
                                 const EngravingLimits& limits)
{
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "TMPDIR=", 7) != 0)
            environment.emplace_back(*e);
    environment.push_back("TMPDIR=" + folder_);
    const auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> out;
        for (std::string& t : texts)
            out.push_back(t.data());
        out.push_back(nullptr);
        return out;
    };
    std::vector<char*> argv = pointers(words), envp = pointers(environment);

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        CannotRun(program, errno);
    platform::Descriptor reading(ends[0]), writing(ends[1]);
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, writing.Get(), 1);
    ::posix_spawn_file_actions_adddup2(&actions, writing.Get(), 2);
    ::posix_spawn_file_actions_addchdir_np(&actions, folder_.c_str());
    ::posix_spawnattr_init(&attributes);
    // Blocked until the group is listed; the program starts with our mask
    // of before.
    const sigset_t signals = TheSignals();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &signals, &before);
    ::posix_spawnattr_setsigmask(&attributes, &before);
    ::posix_spawnattr_setpgroup(&attributes, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    if (error == 0)
        active.group = pid;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    writing.Reset();
    if (error != 0)
        CannotRun(program, error);
    ::fcntl(reading.Get(), F_SETFL, O_NONBLOCK);

    const std::string name = platform::PrintableName(program.substr(program.rfind('/') + 1));
    const auto stopped = [&](const std::string& why) {
        EndRun(pid);
        return EngravingStopped(name + " " + why);
    };
    using Clock = std::chrono::steady_clock;
    const Clock::time_point started = Clock::now();
    Clock::time_point looked{};
    Result result;
    bool open = true;
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (info.si_pid == pid)
            break;
        const Clock::time_point now = Clock::now();
        if (now - started >= limits.time)
            throw stopped("took longer than " + Figure(static_cast<double>(limits.time.count()) / 1000) + " s");
        if (now - looked >= kWatch) {
            looked = now;
            if (GroupResidentBytes(pid) > limits.memory) {
                const double bytes = static_cast<double>(limits.memory);
                throw stopped("needed more than " + (bytes >= 1e9 ? Figure(bytes / 1e9) + " GB" : Figure(bytes / 1e6) + " MB") +
                              " of memory");
            }
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(limits.time - (now - started));
        pollfd watched{open ? reading.Get() : -1, POLLIN, 0};
        if (::poll(&watched, 1, static_cast<int>(std::min(kWatch, left).count())) > 0 && open)
            open = Take(reading.Get(), result.output) != 0;
    }
    // What it left running (a converter it started) goes with it.
    const int status = EndRun(pid);
    while (open && Take(reading.Get(), result.output) > 0) {
    }
    if (result.output.size() > kKept)
        result.output.erase(0, result.output.size() - kKept);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
    return result;
}

} // namespace cli
