#pragma once
// The built-in General MIDI synthesizer: FluidSynth behind the MidiPort
// interface, device 0 of the system table.
//
// Each message sounds at its stamp plus a constant latency, placed at its
// frame in the audio stream: messages go through a queue to the audio
// thread, which applies each at its frame of the block it is making (in
// effect at FluidSynth's next 64-frame block). A message that reaches the
// audio thread after its moment sounds at once, and is counted late. On a
// JACK server the synthesizer is a client of its own, whose blocks stand for
// the moments the server's cycle times give; through the other audio
// outputs, for the moments inferred from when the output asks for them.
//
// Opening returns at once. A thread of the port's own then starts the audio
// output and loads the soundfont (with dynamic sample loading, so only the
// samples of the presets in use are read). Messages sent meanwhile are kept
// and play in order as soon as the soundfont is in (late); none is lost.
// When something the synthesizer needs is missing, the port drops every
// message, kept ones included, frees the synthesizer and says why
// (Problem()): silent, as every device is.

#include "devices/TimedDelivery.h"
#include "platform/MidiOut.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace devices {

// Where Debian's fluid-soundfont-gm (or another General MIDI set) is named.
inline constexpr const char* kDefaultSoundfont = "/usr/share/sounds/sf2/default-GM.sf2";

// From a message's stamp to its frame in the audio stream; the audio
// output's own buffer comes on top (SynthOutputLatencyMs).
inline constexpr platform::Nanos kDefaultSynthLatency = std::chrono::microseconds(4000);

struct SynthOptions {
    std::string soundfont = kDefaultSoundfont;
    // FluidSynth audio drivers to try, in order; the first that starts is
    // used. Names this FluidSynth lacks are skipped; "jack" is our own JACK
    // client, tried only while a JACK server runs (it never starts one). Empty:
    // no audio output at all, and the synth sounds only through
    // FluidSynthPort::Render (offline rendering, for tests and tools).
    //
    // The default puts the desktop's sound server first (PipeWire's own
    // driver where this FluidSynth has one, else PulseAudio, which PipeWire
    // also serves), then JACK, then ALSA.
    std::vector<std::string> audioDrivers = {"pipewire", "pulseaudio", "jack", "alsa"};
    // Stamp to sound. A message must reach the port at least one audio block
    // before its moment to be placed exactly, so a latency shorter than one
    // block of the output plus kMinimumLead is raised to that.
    platform::Nanos latency = kDefaultSynthLatency;
};
inline constexpr platform::Nanos kMinimumLead = std::chrono::microseconds(500);

// Buffer settings of the audio output.
inline constexpr int kSynthSampleRate = 48000; // Hz; on JACK, the server's own
inline constexpr int kSynthPeriodSize = 64;    // frames per period
inline constexpr int kSynthPeriods = 3;        // periods in the device buffer

class FluidSynthPort final : public platform::MidiPort {
public:
    enum class State { Starting, Ready, Failed };

    // A port whose start-up runs on its own thread; one that has failed at
    // once (Problem() says why) when the soundfont file cannot be read.
    static std::unique_ptr<FluidSynthPort> Open(const SynthOptions& options = {});

    // Waits for the start-up thread, then stops the audio output and frees the
    // synthesizer. Sends nothing: notes still sounding simply stop. A
    // start-up that has not ended within 2 s (an audio driver waiting on a
    // sound server that does not answer) is not waited for: its thread then
    // ends on its own and frees the synthesizer itself.
    ~FluidSynthPort() override;

    FluidSynthPort(const FluidSynthPort&) = delete;
    FluidSynthPort& operator=(const FluidSynthPort&) = delete;

    // Any short message: note-off/on, key and channel pressure, control and
    // program change, pitch bend, and system reset (0xFF), due at `stamp` on
    // the steady clock. A message with a data byte of 0x80 or more is
    // malformed and dropped, as are other system messages. A program change,
    // or the first message on a channel other than 0, reads that preset's
    // samples on the calling thread: 1 to 15 ms with the soundfont in the page
    // cache, more from a cold disk.
    void Send(const uint8_t* bytes, std::size_t length, platform::Nanos stamp) override;
    // Once Ready, messages may also be sent ahead, in any order of stamps,
    // and taken back until the audio thread takes them; before, 0 (not sent).
    uint64_t SendAhead(const uint8_t* bytes, std::size_t length, platform::Nanos stamp) override;
    bool Revoke(uint64_t ticket) override;
    bool QueuesAhead() override { return CurrentState() == State::Ready; }

    // Why it cannot sound, one sentence: no soundfont at the path, a file
    // that is no soundfont, no audio output, or a JACK server that has
    // stopped under it. Empty while starting and while all is well.
    std::string Problem() override;
    // False while starting: the audio output, the soundfont, and the
    // samples of program 0 on channel 0 and of the drum kit on channel 9
    // (General MIDI's channel 10).
    bool Ready() override { return CurrentState() != State::Starting; }
    uint64_t Lost() override { return Counts().dropped; }

    // Waits up to `timeout` for the start-up to end; the state then.
    State WaitUntilStarted(std::chrono::milliseconds timeout);
    State CurrentState();

    // The audio driver that started ("pulseaudio", "jack", "alsa", ...);
    // empty without audio output or before it has started.
    std::string AudioDriver();

    // Stamp to frame as in force: the options' latency, or more where the
    // output's blocks are long (see SynthOptions::latency). The options'
    // value until the output has asked for its first block.
    platform::Nanos Latency();
    DeliveryCounts Counts();
    // Frames per second it makes once Ready: kSynthSampleRate, or the audio
    // output's own where that imposes one (a JACK server does).
    double SampleRate();

    // For a port opened without audio drivers: makes the next `frames`
    // frames of stereo audio at kSynthSampleRate, as the audio thread would,
    // the first of them standing for now (and the latency the options'
    // own). For rendering at exact moments, see RenderMessages. Silence before the port is Ready,
    // after it failed, and on a port with an audio output (whose driver does
    // the rendering).
    void Render(float* left, float* right, int frames);

private:
    struct Impl;
    explicit FluidSynthPort(std::shared_ptr<Impl> impl);
    std::shared_ptr<Impl> impl_; // and the start-up thread's
};

// Why the soundfont cannot be handed to FluidSynth, as one sentence: not
// there or not readable, or not a regular file (a FIFO would hang the
// load); empty when it is a regular file that can be read. What Open checks.
std::string SoundfontProblem(const std::string& path);
// SoundfontProblem(path) is empty.
bool SoundfontReadable(const std::string& path);

// Latency of the audio output's buffer in milliseconds: the periods the
// device buffer holds, at the synthesizer's sample rate. (JACK uses the
// server's own buffer instead.)
double SynthOutputLatencyMs(int sampleRate = kSynthSampleRate);

} // namespace devices
