#pragma once
// What the loaders' fuzz targets share: the input handed to a loader as a
// file, and the rule every load keeps: it takes a whole, valid phrase or
// raises a file error and changes nothing.

#include "phrase/TSmallMorvaneClasses.h"
#include "platform/FileIO.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace fuzz {

// An anonymous file in memory, named through /proc: no disk, no clean-up.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("fuzz-input", MFD_CLOEXEC)), name_("/proc/self/fd/" + std::to_string(fd_)) {}
    const std::string& Hold(const uint8_t* data, std::size_t size)
    {
        if (ftruncate(fd_, 0) != 0 || (size > 0 && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)))
            std::abort();
        return name_;
    }

private:
    int fd_;
    std::string name_;
};

struct Snapshot {
    int32_t high;
    std::vector<int32_t> pitches, durations, velocities;
    bool operator==(const Snapshot&) const = default;
};

inline std::vector<int32_t> Values(const TIntArray& a) { return {a.Data(), a.Data() + a.Length()}; }

inline Snapshot Take(const TMidiArray& m)
{
    return {m.HighIndex, Values(m.Pitches), Values(m.Durations), Values(m.Velocities)};
}

// A phrase to load over, so that a partial change would show.
inline void FillKnown(TMidiArray& m)
{
    for (int32_t p = 40; p <= 44; ++p)
        m.AddNote(p, 100 + p, p);
}

// Loads through load(name) and checks the rule; check(m) adds what a
// successful load of that format must give.
template <class Load, class Check>
void LoadAndCheck(const uint8_t* data, std::size_t size, Load load, Check check)
{
    static MemoryFile file;
    const std::string& name = file.Hold(data, size);
    TMidiArray m(nullptr);
    FillKnown(m);
    const Snapshot before = Take(m);
    try {
        load(m, name);
    } catch (const platform::EInOutError&) {
        if (!(Take(m) == before))
            std::abort(); // an error changed the phrase
        return;
    }
    const auto count = static_cast<int32_t>(m.HighIndex + 1);
    if (m.HighIndex < 0 || m.Pitches.Length() != count || m.Durations.Length() != count ||
        m.Velocities.Length() != count)
        std::abort(); // the arrays and HighIndex disagree
    check(m);
}

} // namespace fuzz
