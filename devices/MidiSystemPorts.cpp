#include "devices/MidiSystemPorts.h"

#include "devices/MidiAlsaSeq.h"
#include "devices/MidiJack.h"

namespace devices {

SystemMidiApi ResolveSystemMidiApi(SystemMidiApi api)
{
    if (api != SystemMidiApi::Automatic)
        return api;
    // The ALSA sequencer is the system's own MIDI routing wherever the kernel
    // has it; JACK MIDI stands in where it does not (containers, some
    // pro-audio setups) and a server is up.
    if (AlsaSequencerPresent())
        return SystemMidiApi::Alsa;
    return JackMidiAvailable() ? SystemMidiApi::Jack : SystemMidiApi::None;
}

std::vector<std::string> SystemMidiPortNames(SystemMidiApi api)
{
    switch (ResolveSystemMidiApi(api)) {
    case SystemMidiApi::Alsa:
        return AlsaSeqPortNames();
    case SystemMidiApi::Jack:
        return JackMidiPortNames();
    default:
        return {};
    }
}

std::unique_ptr<platform::MidiPort> OpenSystemMidiPort(SystemMidiApi api, const std::string& name,
                                                       platform::Nanos latency)
{
    switch (ResolveSystemMidiApi(api)) {
    case SystemMidiApi::Alsa:
        return OpenAlsaSeqPort(name, latency);
    case SystemMidiApi::Jack:
        return OpenJackMidiPort(name, latency);
    default:
        return nullptr;
    }
}

} // namespace devices
