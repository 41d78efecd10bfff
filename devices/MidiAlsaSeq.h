#pragma once
// System ports on the ALSA sequencer, through one sequencer client of the
// process's own with a queue of its own. Each open device is an output port
// of that client, connected to the device's port; each message is scheduled
// on the queue in real time at its stamp plus the latency, so the kernel
// delivers it on time whatever the sending thread does next. A message whose
// moment has passed goes out directly, and is counted late. Messages handed
// over ahead (SendAhead) wait on the queue too, each with a tag of its own,
// and are taken back (Revoke) by removing them from it while the queue's time
// has not reached theirs.

#include "devices/TimedDelivery.h"
#include "platform/MidiOut.h"

#include <memory>
#include <string>
#include <vector>

namespace devices {

// True when the kernel has a sequencer (/dev/snd/seq).
bool AlsaSequencerPresent();

// The sequencer's ports that take output, as "client name:port name
// client:port" (the address keeps two ports of the same name apart). Empty
// without a sequencer.
std::vector<std::string> AlsaSeqPortNames();

// An output connected to the named port; null without a sequencer or such a
// port. Closing waits for the messages already scheduled to have left, at
// most 50 ms.
std::unique_ptr<platform::MidiPort> OpenAlsaSeqPort(const std::string& name, platform::Nanos latency);

} // namespace devices
