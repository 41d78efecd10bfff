#include "phrase/PianoRoll.h"

#include "phrase/PlaybackRecording.h"

#include <chrono>
#include <optional>

namespace phrase {
namespace {

double Seconds(platform::Nanos t) { return std::chrono::duration<double>(t).count(); }

} // namespace

formats::PianoRoll PianoRollOf(const TMidiArray& phrase)
{
    formats::PianoRoll roll;
    std::optional<formats::RollNote> sounding;
    // A rest's note-on carries no note number (it is malformed) and is no bar.
    const TPlaybackRecording played =
        FollowPlayback(phrase, 0, 100, 1, 127, [&](platform::Nanos stamp, const uint8_t* bytes, std::size_t length) {
            if (length != 3 || bytes[1] >= 0x80 || bytes[2] >= 0x80)
                return;
            const int kind = bytes[0] & 0xF0;
            if (kind == 0x90 && bytes[2] > 0) {
                sounding = formats::RollNote{Seconds(stamp), Seconds(stamp), bytes[1], bytes[2]};
            } else if (kind == 0x80 && sounding && bytes[1] == sounding->note) {
                sounding->end = Seconds(stamp);
                roll.notes.push_back(*sounding);
                sounding.reset();
            }
        });
    roll.length = Seconds(played.Length);
    return roll;
}

} // namespace phrase
