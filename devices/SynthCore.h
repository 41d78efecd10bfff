#pragma once
// FluidSynth with a General MIDI soundfont, shared by the live port and the
// offline renderer: which preset each channel plays, and where the samples
// are read.
//
// With dynamic sample loading a preset's samples are read from disk when it
// is first chosen on a channel (1 to 15 ms), which must not happen on an
// audio thread. So each message is prepared on the sending thread first: a
// preset it will choose is chosen there on a shadow channel (channel + 16,
// never played), which reads the samples and keeps them in; the audio side
// then chooses the same preset on the real channel at the message's moment,
// with nothing left to read.

#include "devices/TimedDelivery.h"

#include <array>
#include <string>

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace devices::detail {

class SynthCore {
public:
    // Settings only; the synthesizer is made by Create.
    SynthCore();
    ~SynthCore();
    SynthCore(const SynthCore&) = delete;
    SynthCore& operator=(const SynthCore&) = delete;

    fluid_settings_t* Settings() { return settings_; }
    // False when FluidSynth cannot make a synthesizer. Made again at
    // another rate, it starts afresh: Load again.
    bool Create(double sampleRate);
    // Loads the soundfont and chooses the presets of channel 0 (the
    // component's default channel) and of the drum channel 9, so that the
    // first note on either costs nothing; false when the file is no
    // soundfont.
    bool Load(const std::string& path);
    double SampleRate() const { return sampleRate_; }

    // Sending side, in the order messages are sent: reads what `m` will need
    // and gives what the audio side must play for it: `m`, after the choice
    // of the channel's preset on its first use (what a reset would have
    // chosen: program 0 of its bank, the drum kit on channel 9). Returns
    // how many of `out` it filled; 0 for a message the synthesizer ignores.
    int Prepare(const TimedMessage& m, std::array<TimedMessage, 2>& out);

    // Audio side.
    void Play(const TimedMessage& m);
    void Render(float* left, float* right, int frames);

private:
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    double sampleRate_ = 0;
    std::array<bool, 16> chosen_{}; // channels whose preset has been chosen
};

} // namespace devices::detail
