#pragma once
// What the JACK clients of ours share: a cycle's frames on the steady clock,
// and letting go of a client whose server may have died.

#include "devices/TimedDelivery.h"

#include <jack/jack.h>

namespace devices::detail {

// JACK's clock as the steady clock reads it. Both are the monotonic clock on
// Linux; the offset is measured anyway, from the tightest of a few readings.
class JackClock {
public:
    JackClock();
    // The block the current cycle makes: its first frame at the moment the
    // server gives the cycle's start, then frames at the nominal rate (the
    // server's estimate of the period wobbles with its wake-ups, the frames
    // do not). From the process callback only.
    Block Cycle(jack_client_t* client, jack_nframes_t frames) const;

private:
    platform::Nanos jackToSteady_{0};
};

// Closes a client, or keeps it for good when its server has died: libjack
// crashes closing such a client once another is open, or in the middle of
// opening one. Each kept client holds little more than its memory, and
// servers rarely die.
void ReleaseJackClient(jack_client_t* client, bool serverAlive);

} // namespace devices::detail
