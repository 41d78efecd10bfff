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
    // The block the current cycle makes, as the server maps its frames to
    // time: from the cycle's start to the next cycle's, spread evenly over
    // its frames. The server's estimate of those moments moves with its
    // wake-ups (a cycle that woke late puts the next one's start later), so
    // frames at the nominal rate would leave moments between one block's end
    // and the next one's start, whose messages would come late, or make two
    // blocks overlap. Each block ends where the next begins. From the process
    // callback only.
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
