#pragma once
// Offline rendering through the built-in synthesizer: messages at their exact
// sample positions, no audio device needed, as fast as the machine renders.

#include "devices/MidiFluidSynth.h"
#include "devices/TimedDelivery.h"

#include <string>
#include <vector>

namespace platform {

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
RenderedAudio RenderMessages(const std::vector<TimedMessage>& messages, Nanos length,
                             const RenderOptions& options = {});

} // namespace platform
