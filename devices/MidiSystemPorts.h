#pragma once
// The system's MIDI output ports: the ALSA sequencer, or JACK MIDI where the
// ALSA sequencer is missing. Ports are known by their names (JACK's
// "client:port", the sequencer's "client:port c:p"); the order of the
// system's list may change as ports come and go, a name does not.
//
// Every message is delivered at its stamp plus a constant latency: JACK
// writes it at its frame within the period, the sequencer schedules it on a
// real-time queue (MidiJack.h, MidiAlsaSeq.h).

#include "platform/MidiOut.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace devices {

enum class SystemMidiApi {
    Automatic, // Alsa where /dev/snd/seq exists, else Jack while a JACK server runs, else None
    Alsa,
    Jack,
    None,
};

// From a message's stamp to its delivery at the receiving port.
inline constexpr platform::Nanos kDefaultPortLatency = std::chrono::microseconds(3000);

// What Automatic stands for at this moment; any other value unchanged.
SystemMidiApi ResolveSystemMidiApi(SystemMidiApi api);

// Names of the output ports the API offers now, in the system's order. Empty
// when the API is unavailable (no sequencer, no JACK server). Never starts a
// JACK server.
std::vector<std::string> SystemMidiPortNames(SystemMidiApi api);

// Opens the output port of that name; null when it is gone or will not open.
// The port drops a message with a data byte of 0x80 or more, which a
// receiver would misread as the start of another message. Closing returns
// within 50 ms and loses nothing already sent.
std::unique_ptr<platform::MidiPort> OpenSystemMidiPort(SystemMidiApi api, const std::string& name,
                                             platform::Nanos latency = kDefaultPortLatency);

} // namespace devices
