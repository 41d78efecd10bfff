#pragma once
// What a playback sends, worked out ahead of time: the real Play, run on a
// virtual clock into a recording device, so the list is what playback sends
// by construction, each message at the moment it is due. For offline
// rendering, for the length of a playback, for tools that print a schedule.

#include "phrase/TSmallMorvaneClasses.h"
#include "platform/Clock.h"
#include "platform/MidiRecorder.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct TPlaybackRecording {
    // Every message the playback sends, in the order sent; time and stamp
    // are when it is due, counted from Play (the first note-on is at 0).
    std::vector<platform::RecordedMidi> Messages;
    // From Play to the playback's end, its last note-off (Limit when it did
    // not end by itself).
    platform::Nanos Length{0};
    // False when the playback was still running at Limit: it was then
    // ended there, its sounding note turned off at Limit.
    bool Complete = true;
};

// Records Phrase.Play(Semitones, Tempo, MinVelocity, MaxVelocity) as it
// would sound on Phrase's Channel, with its Repeating and RepeatCount. Phrase
// is left as it was: a copy plays, its events are not fired, its device
// hears nothing, and the random source is neither drawn on nor seeded.
// Returns at once (no real time passes): the clock and the device table are
// swapped for the call, so call it from the event loop's thread, not from a
// playback's handler. A phrase of no Slots() records nothing. Raises
// platform::EZeroDivide for Tempo 0, as Play does.
TPlaybackRecording RecordPlayback(const TMidiArray& Phrase, int32_t Semitones, int32_t Tempo, int32_t MinVelocity,
                                  int32_t MaxVelocity, platform::Nanos Limit = std::chrono::hours(24));

// The same for the playback of every line of Ensemble together
// (TMidiEnsemble::Play), with its Repeating and RepeatCount: each line's
// program change first, then the lines' notes from one start, every
// message of every line in the order sent, all on one device.
TPlaybackRecording RecordPlayback(const TMidiEnsemble& Ensemble, int32_t Semitones, int32_t Tempo,
                                  int32_t MinVelocity, int32_t MaxVelocity,
                                  platform::Nanos Limit = std::chrono::hours(24));

// One message as a playback sends it: when it is due (counted from Play) and
// its bytes, valid during the call only.
using TPlaybackSink = std::function<void(platform::Nanos Stamp, const uint8_t* Bytes, std::size_t Length)>;

// As RecordPlayback, but each message goes to Sink as it is sent and none is
// kept: Messages stays empty, and memory stays that of the phrase however
// long the playback (for its length, or a picture of a long file).
TPlaybackRecording FollowPlayback(const TMidiArray& Phrase, int32_t Semitones, int32_t Tempo, int32_t MinVelocity,
                                  int32_t MaxVelocity, const TPlaybackSink& Sink,
                                  platform::Nanos Limit = std::chrono::hours(24));
