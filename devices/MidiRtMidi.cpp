#include "devices/MidiRtMidi.h"

#include "devices/JackServer.h"
#include "devices/LibraryLogs.h"

#include <RtMidi.h>

#include <unistd.h>

#include <algorithm>

namespace platform {
namespace {

constexpr const char* kClientName = "Range Serialism Demo";

bool Compiled(RtMidi::Api api)
{
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    return std::find(apis.begin(), apis.end(), api) != apis.end();
}

// RtMidiOut with its errors caught: with a callback set, RtMidi reports
// failures there instead of throwing or printing.
class Output {
public:
    // Null when the API is missing or its client cannot be made.
    static std::unique_ptr<Output> Make(SystemMidiApi api)
    {
        RouteLibraryMessages();
        api = ResolveSystemMidiApi(api);
        RtMidi::Api rt = RtMidi::RTMIDI_DUMMY;
        if (api == SystemMidiApi::Alsa)
            rt = RtMidi::LINUX_ALSA;
        else if (api == SystemMidiApi::Jack && JackServerRunning())
            rt = RtMidi::UNIX_JACK; // RtMidi's JACK client would complain on stderr without a server
        // Unless the API is compiled in, RtMidi silently falls back to another.
        if (rt == RtMidi::RTMIDI_DUMMY || !Compiled(rt))
            return nullptr;
        auto output = std::unique_ptr<Output>(new Output);
        try {
            output->out_ = std::make_unique<RtMidiOut>(rt, kClientName);
        } catch (const RtMidiError&) {
            return nullptr;
        }
        output->out_->setErrorCallback(&Output::OnError, output.get());
        return output;
    }

    bool Failed() const { return failed_; }
    RtMidiOut& Out() { return *out_; }

    // By RtMidi's index; a port that vanished while listing has no name.
    std::vector<std::string> PortNames()
    {
        std::vector<std::string> names;
        const unsigned count = out_->getPortCount();
        for (unsigned i = 0; i < count; ++i)
            names.push_back(out_->getPortName(i));
        return names;
    }

private:
    Output() = default;

    static void OnError(RtMidiError::Type type, const std::string&, void* self)
    {
        if (type != RtMidiError::WARNING && type != RtMidiError::DEBUG_WARNING)
            static_cast<Output*>(self)->failed_ = true;
    }

    bool failed_ = false;
    std::unique_ptr<RtMidiOut> out_;
};

class RtMidiPort final : public MidiPort {
public:
    explicit RtMidiPort(std::unique_ptr<Output> output) : output_(std::move(output)) {}

    void Send(const uint8_t* bytes, std::size_t length, Nanos) override
    {
        // A data byte with bit 7 set (a pitch or velocity out of range) would
        // read as a status byte on the wire and garble what follows; such a
        // message is dropped whole.
        for (std::size_t i = 1; i < length; ++i)
            if (bytes[i] & 0x80)
                return;
        try {
            output_->Out().sendMessage(bytes, length);
        } catch (const RtMidiError&) {
            // Silent: a port that went away takes messages without effect.
        }
    }

private:
    std::unique_ptr<Output> output_;
};

} // namespace

SystemMidiApi ResolveSystemMidiApi(SystemMidiApi api)
{
    if (api != SystemMidiApi::Automatic)
        return api;
    // The ALSA sequencer is the system's own MIDI routing wherever the kernel
    // has it; JACK MIDI stands in where it does not (containers, some
    // pro-audio setups) and a server is up.
    if (access("/dev/snd/seq", F_OK) == 0)
        return SystemMidiApi::Alsa;
    return JackServerRunning() ? SystemMidiApi::Jack : SystemMidiApi::None;
}

std::vector<std::string> SystemMidiPortNames(SystemMidiApi api)
{
    const std::unique_ptr<Output> output = Output::Make(api);
    if (!output)
        return {};
    try {
        std::vector<std::string> names = output->PortNames();
        std::erase(names, std::string());
        return names;
    } catch (const RtMidiError&) {
        return {};
    }
}

std::unique_ptr<MidiPort> OpenSystemMidiPort(SystemMidiApi api, const std::string& name)
{
    std::unique_ptr<Output> output = Output::Make(api);
    if (!output)
        return nullptr;
    try {
        // Looked up again on this client: the index of a name may have moved.
        const std::vector<std::string> names = output->PortNames();
        const auto it = std::find(names.begin(), names.end(), name);
        if (name.empty() || it == names.end())
            return nullptr;
        output->Out().openPort(static_cast<unsigned>(it - names.begin()), "out");
    } catch (const RtMidiError&) {
        return nullptr;
    }
    if (output->Failed())
        return nullptr;
    return std::make_unique<RtMidiPort>(std::move(output));
}

} // namespace platform
