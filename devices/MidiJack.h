#pragma once
// System ports on JACK MIDI, through one JACK client of the process's own
// ("Range Serialism Demo"), made on first use and kept while its server
// runs, so that listing and opening cost no client of their own. Each open
// device is an output port of that client, connected to the device's port.
// The client's process callback writes each message at the frame of its
// stamp plus the latency, from a queue the sending thread fills without
// waiting. A port, once made for a device, stays for the client's life: the
// device opened again takes it as it is, at no cost and with no change to
// JACK's graph.
//
// A new port carries from the cycle JACK routes its connection on; messages
// sent before wait for it. A server that goes away (its shutdown callback)
// turns every port silent at once, and they say so (Problem()). Listing or
// opening after it is back makes a new client; the old ports stay silent and
// close without touching JACK, so closing never waits on a dead server.

#include "devices/TimedDelivery.h"
#include "platform/MidiOut.h"

#include <memory>
#include <string>
#include <vector>

namespace devices {

// True when the process's client is up, or a server accepts it now (it is
// then kept). Never starts a server.
bool JackMidiAvailable();

// The JACK MIDI input ports present now ("client:port"), in JACK's order.
// Empty without a server.
std::vector<std::string> JackMidiPortNames();

class JackMidiPort final : public platform::MidiPort {
public:
    ~JackMidiPort() override;
    // Queued for the process callback; dropped once the server is gone.
    // Messages sent for now keep their order, as MidiOut's stamps do; those
    // sent ahead may come in any order, each placed at its moment. When
    // the queue is full (the server stalled) notes are refused whole, never
    // the note-off of a note-on taken in; a backlog is spread over cycles.
    void Send(const uint8_t* bytes, std::size_t length, platform::Nanos stamp) override;
    uint64_t SendAhead(const uint8_t* bytes, std::size_t length, platform::Nanos stamp) override;
    bool Revoke(uint64_t ticket) override;
    bool QueuesAhead() override { return true; }
    // "The JACK server has stopped ...", "The MIDI port ... is gone", "...
    // is not routed yet ..." (while it is not), "... lost N messages ..."
    // (once the queue had to refuse notes); empty while all is well.
    std::string Problem() override;
    uint64_t Lost() override;
    // Stamp to frame as in force (see OpenJackMidiPort).
    platform::Nanos Latency() const;
    DeliveryCounts Counts() const;

private:
    friend std::unique_ptr<JackMidiPort> OpenJackMidiPort(const std::string& name, platform::Nanos latency);
    struct Impl;
    explicit JackMidiPort(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// An output connected to the named input port; null without a server or
// such a port. `latency` is from a message's stamp to its frame; a message
// must reach the port one JACK period before its moment to be placed
// exactly, so a latency shorter than one period plus kMinimumPortLead is
// raised to that. Returns once JACK routes the connection (what is sent
// then is delivered), or after 250 ms, the port then saying it is not routed
// yet. Closing waits for what was sent to leave, at most 40 ms; what has not
// left by then still goes, on time (nothing sent is lost while the program
// runs; at its end the client waits up to 500 ms more).
std::unique_ptr<JackMidiPort> OpenJackMidiPort(const std::string& name, platform::Nanos latency);
inline constexpr platform::Nanos kMinimumPortLead = std::chrono::microseconds(500);

// Waits up to `budget` for every message sent to a JACK port to be delivered
// (a program about to end by a signal calls it); false when some are still
// queued by then.
bool WaitForJackMidiDelivery(platform::Nanos budget);

} // namespace devices
