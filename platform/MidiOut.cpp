#include "platform/MidiOut.h"

#include <algorithm>
#include <unordered_map>

namespace platform {
namespace {

struct OpenPort {
    std::unique_ptr<MidiPort> port;
    Nanos lastStamp = Nanos::min();
};

struct OpenPorts {
    uint32_t lastId = 0;
    std::unordered_map<uint32_t, OpenPort> ports;
};

OpenPorts& Open()
{
    static OpenPorts* open = new OpenPorts;
    return *open;
}

// The open port behind a handle; null for the null handle, a closed one and
// one never opened.
OpenPort* PortOf(MidiOutHandle handle)
{
    OpenPorts& open = Open();
    const auto it = open.ports.find(handle.id);
    return it == open.ports.end() ? nullptr : &it->second;
}

// A packed message as the bytes a port takes; its length is 0 when its
// status byte starts no short message.
struct Bytes {
    uint8_t data[3];
    std::size_t length;
};

Bytes BytesOf(uint32_t message)
{
    const ShortMessage m = ShortMessage::Unpack(message);
    return {{m.status, m.data1, m.data2}, ShortMessageLength(m.status)};
}

} // namespace

template class Service<MidiDevices, NoMidiDevices>;

std::vector<MidiDeviceInfo> ListMidiOutputs() { return MidiDeviceService::Current().List(); }

MidiOutHandle MidiOutOpen(int32_t device)
{
    std::unique_ptr<MidiPort> port = MidiDeviceService::Current().Open(device);
    if (!port)
        return kNullMidiOut;
    OpenPorts& open = Open();
    const uint32_t id = ++open.lastId;
    open.ports.emplace(id, OpenPort{std::move(port)});
    return MidiOutHandle{id};
}

void MidiOutShortMsg(MidiOutHandle handle, uint32_t message)
{
    MidiOutShortMsg(handle, message, ClockService::Current().Now());
}

void MidiOutShortMsg(MidiOutHandle handle, uint32_t message, Nanos stamp)
{
    OpenPort* out = PortOf(handle);
    const Bytes bytes = BytesOf(message);
    if (out == nullptr || bytes.length == 0)
        return;
    out->lastStamp = std::max(out->lastStamp, stamp);
    out->port->Send(bytes.data, bytes.length, out->lastStamp);
}

uint64_t MidiOutSendAhead(MidiOutHandle handle, uint32_t message, Nanos stamp)
{
    OpenPort* out = PortOf(handle);
    const Bytes bytes = BytesOf(message);
    if (out == nullptr || bytes.length == 0)
        return 0;
    // Not before a message sent for good before it, as for ShortMsg; but the
    // ones sent ahead do not hold back those sent for now after them.
    return out->port->SendAhead(bytes.data, bytes.length, std::max(out->lastStamp, stamp));
}

bool MidiOutQueuesAhead(MidiOutHandle handle)
{
    OpenPort* out = PortOf(handle);
    return out != nullptr && out->port->QueuesAhead();
}

bool MidiOutRevoke(MidiOutHandle handle, uint64_t ticket)
{
    OpenPort* out = PortOf(handle);
    return out != nullptr && out->port->Revoke(ticket);
}

void MidiOutClose(MidiOutHandle handle)
{
    Open().ports.erase(handle.id);
}

std::string MidiOutProblem(MidiOutHandle handle)
{
    OpenPort* out = PortOf(handle);
    return out == nullptr ? std::string() : out->port->Problem();
}

bool MidiOutReady(MidiOutHandle handle)
{
    OpenPort* out = PortOf(handle);
    return out == nullptr || out->port->Ready();
}

uint64_t MidiOutLost(MidiOutHandle handle)
{
    OpenPort* out = PortOf(handle);
    return out == nullptr ? 0 : out->port->Lost();
}

std::size_t ShortMessageLength(uint8_t status)
{
    if (status < 0x80)
        return 0;
    switch (status & 0xF0) {
    case 0xC0: // program change
    case 0xD0: // channel pressure
        return 2;
    case 0xF0:
        break;
    default:
        return 3;
    }
    switch (status) {
    case 0xF1: // time code quarter frame
    case 0xF3: // song select
        return 2;
    case 0xF2: // song position
        return 3;
    case 0xF0: // system exclusive is no short message
    case 0xF4:
    case 0xF5:
    case 0xF7:
        return 0;
    default:
        return 1;
    }
}

} // namespace platform
