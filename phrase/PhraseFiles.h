#pragma once
// The two phrase file formats behind TMidiArray's Save*/Load* operations:
// each format writes a phrase to a name and reads one back into new arrays,
// which the component then takes in one step that cannot fail.

#include "phrase/TSmallMorvaneClasses.h"

#include <string>

namespace phrase {

// A phrase read from a file: three arrays of one length, at least 1.
struct LoadedPhrase {
    TIntArray pitches, durations, velocities;
    int32_t Count() const { return pitches.Length(); }
};

// "Cannot load "<name>": <problem>", raised as platform::EFileFormatError.
[[noreturn]] void FailLoad(const std::string& name, const std::string& problem);

// The number of slots the savers write: HighIndex + 1, but never past the
// real length of any of the three arrays.
int32_t SavedSlots(const TMidiArray& m);

void SaveDump(const TMidiArray& m, const std::string& name);
LoadedPhrase LoadDump(const std::string& name);

void SaveMidiFile(const TMidiArray& m, const std::string& name);
LoadedPhrase LoadMidiFile(const std::string& name);

} // namespace phrase
