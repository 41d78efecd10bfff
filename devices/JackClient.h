#pragma once
// What the JACK clients of ours share: a cycle's frames on the steady clock,
// and letting go of a client whose server may have died.

#include "devices/TimedDelivery.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>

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

// What a client's callbacks are given in place of their owner. A client
// whose server has died is never closed (below), so its thread may still be
// in a callback, or about to enter one, when the owner goes: the gate
// outlives the owner, and once closed lets no callback reach it.
class CallbackGate {
public:
    explicit CallbackGate(void* owner) : owner_(owner) {}
    // In a callback: the owner, or null once the gate is closed. Leave()
    // follows a non-null one.
    void* Enter()
    {
        inside_.fetch_add(1);
        if (closed_.load()) {
            inside_.fetch_sub(1);
            return nullptr;
        }
        return owner_;
    }
    void Leave() { inside_.fetch_sub(1); }
    // No callback reaches the owner after it returns, but one stuck inside
    // for longer than `budget`.
    void Close(std::chrono::milliseconds budget);

private:
    void* owner_;
    std::atomic<bool> closed_{false};
    std::atomic<int> inside_{0};
};

// Closes a client, or keeps it for good when its server has died: libjack
// crashes closing such a client once another is open, or in the middle of
// opening one. Each kept client holds little more than its memory, and
// servers rarely die. Its callbacks' gate goes with it: deleted once a live
// client is closed (its callbacks have ended), or closed and kept with a
// dead one.
void ReleaseJackClient(jack_client_t* client, bool serverAlive, CallbackGate* gate);

} // namespace devices::detail
