#pragma once
// The workbench's hearing: one form of a row, or two at once, each a voice
// of its own on a channel of its own, both on one schedule from one start
// (the component's ensemble), on the output a phrase has open.

#include "phrase/TSmallMorvaneClasses.h"
#include "theory/Rows.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace app {

// How the forms sound: even notes, each a quarter at `bpm`; or the durations
// and velocities of the first twelve notes of the phrase the player plays
// for (even notes where it has fewer).
struct Rhythm {
    bool phraseDurations = false;
    int32_t bpm = 120; // 20..400
    bool operator==(const Rhythm&) const = default;
};

inline constexpr int32_t kMinBpm = 20, kMaxBpm = 400;
// For even notes, where no phrase gives a velocity.
inline constexpr int32_t kEvenVelocity = 96;
// Each voice in an octave of its own: the first from C4 (MIDI note 60), a
// second one below, from C3.
inline constexpr int32_t kFirstVoiceC = 60, kSecondVoiceC = 48;

class FormPlayer {
public:
    // Plays on `phrase`'s output (its DeviceHandle, read at each Play and
    // never closed here), the first voice on its channel, the second on the
    // next one that is not General MIDI's percussion channel (9), with its
    // program. `phrase` outlives the player.
    explicit FormPlayer(TMidiArray* phrase);
    ~FormPlayer();
    FormPlayer(const FormPlayer&) = delete;
    FormPlayer& operator=(const FormPlayer&) = delete;

    // Called as each voice's notes start (note 0..11) and as the voice ends
    // (-1), whether by itself or by Stop.
    std::function<void(int32_t voice, int32_t note)> OnNote;

    // Ends what plays, then plays one or two forms (more are ignored) from
    // one moment: every voice's notes are due at the same times.
    void Play(const std::vector<theory::PitchClassRow>& forms, const Rhythm& rhythm);
    // Ends every voice now, each sounding note turned off.
    void Stop();
    // Whether any voice still plays.
    bool Playing() const;

    // The channel of voice `voice` (0 or 1) for a phrase on `channel`.
    static int32_t ChannelOf(int32_t voice, int32_t channel);
    // The notes (MIDI note numbers) and durations (ms) voice `voice` plays
    // for `form` in `rhythm`, with `phrase`'s durations where it asks.
    struct Notes {
        std::vector<int32_t> notes, durations, velocities;
    };
    static Notes NotesOf(const theory::PitchClassRow& form, int32_t voice, const Rhythm& rhythm,
                         const TMidiArray& phrase);

private:
    // Every voice has ended: each heard of it.
    void Ended();

    TMidiArray* phrase_;
    TMidiEnsemble ensemble_{nullptr};
    int32_t voices_ = 0; // playing now, 0 when nothing plays
};

} // namespace app
