// libFuzzer: any bytes as a Standard MIDI File. A file that loads gives
// notes of pitch 1..128 or rests of pitch 0, durations of 0 or more, and
// velocities of a note-on (1..127), 0 for rests.

#include "FuzzFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    fuzz::LoadAndCheck(
        data, size, [](TMidiArray& m, const std::string& name) { m.LoadFromMidiFile(name); },
        [](const TMidiArray& m) {
            for (int32_t i = 0; i <= m.HighIndex; ++i) {
                const int32_t pitch = m.Pitches[i], velocity = m.Velocities[i];
                const bool rest = pitch == 0 && velocity == 0;
                const bool note = pitch >= 1 && pitch <= 128 && velocity >= 1 && velocity <= 127;
                if ((!rest && !note) || m.Durations[i] < 0)
                    std::abort();
            }
        });
    return 0;
}
