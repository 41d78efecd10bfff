#pragma once
// The system's MIDI outputs, numbered for MidiOutOpen:
//   0      the built-in General MIDI synthesizer (FluidSynth), listed while
//          its soundfont can be read, and opened even when it cannot (the
//          port then says why it is silent: MidiOutProblem);
//   1..n   the system's MIDI output ports (ALSA sequencer, or JACK MIDI);
//   others no device.
// A port keeps the number it was first given for the life of the table, also
// while it is gone and after it comes back; a new port gets the next unused
// number. Used from one thread.

#include "devices/MidiFluidSynth.h"
#include "devices/MidiSystemPorts.h"
#include "platform/MidiOut.h"

#include <string>
#include <vector>

namespace devices {

struct SystemDeviceOptions {
    SynthOptions synth;                           // device 0
    SystemMidiApi ports = SystemMidiApi::Automatic; // devices 1..n
    platform::Nanos portLatency = kDefaultPortLatency;        // stamp to delivery on 1..n
};

class MidiSystemDevices final : public platform::MidiDevices {
public:
    MidiSystemDevices() = default;
    explicit MidiSystemDevices(SystemDeviceOptions options) : options_(std::move(options)) {}

    // The devices present now, by number.
    std::vector<platform::MidiDeviceInfo> List() override;
    // Null for a number with no device, a port that is gone, or a port that
    // cannot be opened. Device 0 returns at once; see FluidSynthPort.
    std::unique_ptr<platform::MidiPort> Open(int32_t number) override;

    // Starts device 0 now, so that its start-up (audio output, soundfont,
    // samples) runs while the program sets up its window; the next Open(0)
    // takes it. Opening another number first closes it, as does
    // StopStarting when no Open will come.
    void StartSynthesizer();
    void StopStarting() { started_.reset(); }
    bool Starting() const { return started_ != nullptr; }

private:
    // Names the ports present now; gives the new ones their numbers.
    std::vector<std::string> Survey();
    int32_t NumberOf(const std::string& name);

    SystemDeviceOptions options_;
    std::vector<std::string> ports_; // ports_[n - 1] is the name of device n
    std::unique_ptr<platform::MidiPort> started_; // device 0, opened ahead
};

// The system's table with the default options, made on first use and never
// destroyed (ports may still be open as static objects go).
MidiSystemDevices& SystemMidiDevices();

// Puts the system's devices in use for every MidiOutOpen of the program
// (MidiDeviceService::Install). Without it, every device number is silent.
void UseSystemMidiDevices();

} // namespace devices
