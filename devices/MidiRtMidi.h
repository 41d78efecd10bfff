#pragma once
// The system's MIDI output ports through RtMidi: the ALSA sequencer, or JACK
// MIDI where the ALSA sequencer is missing. Ports are known by the names
// RtMidi gives them ("client:port ..."); the order of the system's list may
// change as ports come and go, a name does not.

#include "platform/MidiOut.h"

#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class SystemMidiApi {
    Automatic, // Alsa where /dev/snd/seq exists, else Jack while a JACK server runs, else None
    Alsa,
    Jack,
    None,
};

// What Automatic stands for at this moment; any other value unchanged.
SystemMidiApi ResolveSystemMidiApi(SystemMidiApi api);

// Names of the output ports the API offers now, in the system's order. Empty
// when the API is unavailable (no sequencer, no JACK server). Never starts a
// JACK server.
std::vector<std::string> SystemMidiPortNames(SystemMidiApi api);

// Opens the output port of that name; null when it is gone or will not open.
// The port drops a message with a data byte of 0x80 or more, which a
// receiver would misread as the start of another message.
// Closing the port (destroying it) waits until JACK has taken the messages
// already sent, at most one second.
std::unique_ptr<MidiPort> OpenSystemMidiPort(SystemMidiApi api, const std::string& name);

} // namespace platform
