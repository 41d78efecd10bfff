#pragma once
// Offline rendering through the built-in synthesizer: messages at their exact
// sample positions, no audio device needed, as fast as the machine renders.

#include "devices/MidiFluidSynth.h"
#include "devices/TimedDelivery.h"
#include "platform/MidiRecorder.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace devices {

// A phrase's rendering runs this long after its last note-off, for the
// release and the reverb to die away.
inline constexpr platform::Nanos kRenderTail = std::chrono::seconds(2);
// The longest playback rendered, its tail aside: what a WAV file's 32-bit
// sizes hold at 48 kHz.
inline constexpr platform::Nanos kLongestRender = std::chrono::hours(6) + std::chrono::minutes(12) - kRenderTail;

struct RenderOptions {
    std::string soundfont = kDefaultSoundfont;
    int sampleRate = kSynthSampleRate; // Hz
};

struct RenderedAudio {
    int sampleRate = 0;
    std::vector<float> left, right; // the same length
    // Why nothing was rendered, one sentence (no soundfont at the path, a
    // file that is no soundfont); empty when the audio is there.
    std::string problem;
};

// Renders `length` of stereo audio. Each message's `due` is its moment
// counted from the first frame; it is applied at the first frame at or after
// that moment, and FluidSynth starts what it sets off at its next 64-frame
// block, so a sound begins 0 to 63 frames after its moment (the same with
// every buffer size). Messages play in time order, those with equal times
// in the order given; malformed ones and those at or after `length` are
// skipped. Channels choose their presets as on device 0.
RenderedAudio RenderMessages(const std::vector<TimedMessage>& messages, platform::Nanos length,
                             const RenderOptions& options = {});

// The same rendering as a WAV file (RIFF, 16-bit PCM, stereo, at the
// options' sample rate; samples rounded to the nearest step and held to
// full scale), handed to `write` in pieces as it is made, header first:
// memory stays small whatever the length. Returns the problem, one sentence,
// before anything is written: what RenderMessages would say, or a length
// past what a WAV file's 32-bit sizes hold (about 6 h 12 min at 48 kHz).
// An exception from `write` ends the rendering and goes on to the caller.
std::string RenderWav(const std::vector<TimedMessage>& messages, platform::Nanos length, const RenderOptions& options,
                      const std::function<void(const void* data, std::size_t size)>& write);

// Recorded messages (RecordPlayback's, a MidiRecorder's) as the renderer
// takes them: each due at its stamp.
std::vector<TimedMessage> TimedMessages(const std::vector<platform::RecordedMidi>& recorded);

} // namespace devices
