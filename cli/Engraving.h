#pragma once
// An engraver (lilypond) run for rsd show --notation, bounded and ended
// with rsd. It runs in a process group of its own, in a temporary folder of
// ours that is also its TMPDIR, so that its own temporary files and those of
// what it starts (Ghostscript's) go there too. Its time and memory are
// watched; past either limit the whole group is ended. A signal that ends
// rsd ends the group first and removes the folder.

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace cli {

struct EngravingLimits {
    std::chrono::milliseconds time; // wall-clock time from its start
    int64_t memory;                 // bytes resident in all its processes together
};

// Past a limit; what() names the program and the limit: "lilypond took
// longer than 120 s", "lilypond needed more than 1.5 GB of memory".
class EngravingStopped : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One at a time in a process.
class Engraving {
public:
    struct Result {
        int status = 0;     // its exit status, or 128 + the signal that ended it
        std::string output; // the last 16 KiB of its standard output and error
    };

    // Makes a folder of its own in $TMPDIR (or /tmp), raising
    // platform::EInOutError where it cannot. Until the object ends, SIGINT,
    // SIGTERM, SIGHUP and SIGQUIT (those not ignored) first end what Run
    // started and remove the folder with everything in it, then act as they
    // did before.
    Engraving();
    // Ends what still runs, removes the folder, and gives the signals back.
    ~Engraving();
    Engraving(const Engraving&) = delete;
    Engraving& operator=(const Engraving&) = delete;

    const std::string& Folder() const { return folder_; }

    // Runs `program` (a path) with `arguments` in the folder, with TMPDIR
    // the folder and standard input /dev/null, until it ends; then ends what
    // it left running. Raises EngravingStopped past a limit (having ended
    // everything it started), platform::EInOutError when it cannot start.
    Result Run(const std::string& program, const std::vector<std::string>& arguments, const EngravingLimits& limits);

private:
    std::string folder_;
};

} // namespace cli
