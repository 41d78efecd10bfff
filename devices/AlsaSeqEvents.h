#pragma once
// The parts of the ALSA sequencer ports that need no kernel: names,
// events and the schedule. (Not installed: it includes ALSA's header.)

#include "devices/TimedDelivery.h"

#include <alsa/asoundlib.h>

#include <optional>
#include <string>
#include <utility>

namespace devices::detail {

// "client name:port name client:port".
std::string AlsaPortName(const std::string& client, const std::string& port, int clientId, int portId);
// The address at the end of such a name; none when it has no address.
std::optional<std::pair<int, int>> AlsaAddressOf(const std::string& name);

// The sequencer event for a well-formed short message, addressed to the
// port's subscribers and not yet scheduled; false for a message that has no
// sequencer event (a malformed one, a lone data byte).
bool EncodeAlsaEvent(const TimedMessage& m, snd_seq_event_t& event);

// Where a message goes on a queue that started at `queueStart` (steady
// clock): at `due + latency` counted from the start, never before the
// port's previous message (`previous`, on the queue's time), even when that
// moment has passed by `now`.
struct QueueSlot {
    platform::Nanos at{0};       // on the queue's time
    platform::Nanos lateness{0}; // how far `now` is past it
};
QueueSlot ScheduleOnQueue(platform::Nanos due, platform::Nanos latency, platform::Nanos queueStart, platform::Nanos now,
                          platform::Nanos previous);

} // namespace devices::detail
