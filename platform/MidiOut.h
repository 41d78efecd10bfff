#pragma once
// MIDI output by device number: open, send one short message, close.
// Every call is silent on failure: a number with no device, a closed handle
// and the null handle all take messages without effect. Handles are never
// reused, so a stale one can never reach a device opened later.
//
// Which number opens what is the device table's business. The core has
// none (every number is silent); the devices library installs the system's
// (built-in synthesizer, system ports), and a program may install its own.

#include "platform/Clock.h"
#include "platform/Service.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct MidiOutHandle {
    uint32_t id = 0; // 0 is the null handle
    friend bool operator==(MidiOutHandle, MidiOutHandle) = default;
};

inline constexpr MidiOutHandle kNullMidiOut{};

// One open output. Backends implement this; Send gets only the bytes the
// status byte calls for, and the moment the message is due on the clock of
// ClockService (the steady clock in a program): never earlier than the stamp
// of the message before it, and already past when the message comes late.
class MidiPort {
public:
    virtual ~MidiPort() = default;
    virtual void Send(const uint8_t* bytes, std::size_t length, Nanos stamp) = 0;
    // Queues a message for its moment (a stamp ahead of now), so that it
    // can still be taken back. Returns a ticket for Revoke (never 0), or 0
    // when this output queues nothing ahead (the default) or has no room:
    // the message is then not sent at all.
    virtual uint64_t SendAhead(const uint8_t*, std::size_t, Nanos) { return 0; }
    // Whether SendAhead may take messages now.
    virtual bool QueuesAhead() { return false; }
    // Takes back a message sent ahead: true when it will never be delivered,
    // false when it has been (or is being) delivered.
    virtual bool Revoke(uint64_t) { return false; }
    // Why this output cannot sound, as one sentence that names what is
    // missing (no audio output, no soundfont, a port that is gone); empty
    // while all is well or not yet known.
    virtual std::string Problem() { return {}; }
    // False while the output is still starting (loading sounds, connecting):
    // messages sent meanwhile are kept, and sound all at once, late, when it
    // is ready. True once it is ready, and for an output that has given up
    // (it then says why in Problem()).
    virtual bool Ready() { return true; }
    // Messages dropped since the output opened, whole notes (a note-on with
    // its note-off), because what it hands them to stopped taking them for a
    // while (a stalled server). The output still sounds: this is no Problem().
    virtual uint64_t Lost() { return 0; }
};

// Makes the port for one device number, or returns null when it cannot.
using MidiPortFactory = std::function<std::unique_ptr<MidiPort>()>;

struct MidiDeviceInfo {
    int32_t number;
    std::string name;
};

// The device table: which number opens what. Ports in the table are opened
// only when a caller asks for them.
class MidiDevices {
public:
    virtual ~MidiDevices() = default;
    virtual std::vector<MidiDeviceInfo> List() = 0;
    // Null when the number has no device or the device cannot be opened.
    virtual std::unique_ptr<MidiPort> Open(int32_t number) = 0;
};

// A table without devices: every number opens the null handle.
class NoMidiDevices final : public MidiDevices {
public:
    std::vector<MidiDeviceInfo> List() override { return {}; }
    std::unique_ptr<MidiPort> Open(int32_t) override { return nullptr; }
};

// The device table in use. Fallback: NoMidiDevices.
using MidiDeviceService = Service<MidiDevices, NoMidiDevices>;
extern template class Service<MidiDevices, NoMidiDevices>;

// Lists the devices that the component can open, with their numbers.
std::vector<MidiDeviceInfo> ListMidiOutputs();

// A short message as the calls below take it, packed in a uint32_t: the
// status byte in bits 0-7, the data bytes in bits 8-15 and 16-23, bits 24-31
// never sent. The one place that packs and unpacks it.
struct ShortMessage {
    uint8_t status = 0, data1 = 0, data2 = 0;

    static constexpr ShortMessage Unpack(uint32_t packed)
    {
        return {static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8), static_cast<uint8_t>(packed >> 16)};
    }
    constexpr uint32_t Packed() const { return status | uint32_t{data1} << 8 | uint32_t{data2} << 16; }

    constexpr uint8_t Channel() const { return status & 0x0F; }
    // A note-on of velocity 0 ends a note, as receivers take it.
    constexpr bool IsNoteOn() const { return (status & 0xF0) == 0x90 && data2 != 0; }
    constexpr bool IsNoteOff() const { return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0); }
    // The note-off, velocity 127, of this message's channel and key.
    constexpr ShortMessage NoteOff() const { return {static_cast<uint8_t>(0x80 | Channel()), data1, 127}; }
};

// Opens device number `device`; the null handle when that fails.
MidiOutHandle MidiOutOpen(int32_t device);
// Sends a ShortMessage's status byte and as many of its data bytes as that
// status takes. `stamp` is the moment the message is due on ClockService's
// clock (for a late message, a moment already past); without one, now. Per
// handle, stamps never go backwards: one earlier than the last stamp sent to
// that handle is raised to it, so no message is heard before one sent earlier.
void MidiOutShortMsg(MidiOutHandle handle, uint32_t message, Nanos stamp);
void MidiOutShortMsg(MidiOutHandle handle, uint32_t message);
// Queues a message ahead of its stamp where the output can take it back
// (MidiPort::SendAhead): a ticket for MidiOutRevoke, or 0 when nothing was
// sent (the null handle, an output that queues nothing ahead, a full queue).
// Stamps ahead are not held to the order of sending: the output places each
// at its own moment.
uint64_t MidiOutSendAhead(MidiOutHandle handle, uint32_t message, Nanos stamp);
// Whether the output behind handle may take messages ahead now.
bool MidiOutQueuesAhead(MidiOutHandle handle);
// True when the message of that ticket will never be delivered.
bool MidiOutRevoke(MidiOutHandle handle, uint64_t ticket);
void MidiOutClose(MidiOutHandle handle);
// The Problem() of the output behind handle; empty for the null handle.
std::string MidiOutProblem(MidiOutHandle handle);
// The Ready() of the output behind handle; true for the null handle, which
// has nothing to wait for.
bool MidiOutReady(MidiOutHandle handle);
// The Lost() of the output behind handle; 0 for the null handle.
uint64_t MidiOutLost(MidiOutHandle handle);

// Number of bytes a short message with this status byte has on the wire;
// 0 for a byte that is no status (below 0x80) or starts no short message.
std::size_t ShortMessageLength(uint8_t status);

} // namespace platform
