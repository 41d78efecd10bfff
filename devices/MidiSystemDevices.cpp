#include "devices/MidiSystemDevices.h"

#include <algorithm>

namespace devices {
namespace {

constexpr const char* kSynthName = "Built-in synthesizer (FluidSynth, General MIDI)";

} // namespace

std::vector<std::string> MidiSystemDevices::Survey()
{
    std::vector<std::string> present = SystemMidiPortNames(options_.ports);
    for (const std::string& name : present)
        NumberOf(name);
    return present;
}

int32_t MidiSystemDevices::NumberOf(const std::string& name)
{
    const auto it = std::find(ports_.begin(), ports_.end(), name);
    if (it != ports_.end())
        return static_cast<int32_t>(it - ports_.begin()) + 1;
    ports_.push_back(name);
    return static_cast<int32_t>(ports_.size());
}

std::vector<platform::MidiDeviceInfo> MidiSystemDevices::List()
{
    std::vector<platform::MidiDeviceInfo> list;
    if (SoundfontReadable(options_.synth.soundfont))
        list.push_back({0, kSynthName});
    for (const std::string& name : Survey())
        list.push_back({NumberOf(name), name});
    std::sort(list.begin(), list.end(),
              [](const platform::MidiDeviceInfo& a, const platform::MidiDeviceInfo& b) { return a.number < b.number; });
    return list;
}

std::unique_ptr<platform::MidiPort> MidiSystemDevices::Open(int32_t number)
{
    if (number == 0)
        return started_ ? std::move(started_) : FluidSynthPort::Open(options_.synth);
    // The program chose another output first: the one started for it would
    // only keep an audio output running, silent, until the end.
    started_.reset();
    if (number < 0)
        return nullptr;
    // A number not handed out yet may belong to a port that appeared since
    // the last survey (or the caller never listed the devices).
    if (static_cast<std::size_t>(number) > ports_.size())
        Survey();
    if (static_cast<std::size_t>(number) > ports_.size())
        return nullptr;
    return OpenSystemMidiPort(options_.ports, ports_[static_cast<std::size_t>(number) - 1], options_.portLatency);
}

void MidiSystemDevices::StartSynthesizer()
{
    if (!started_)
        started_ = FluidSynthPort::Open(options_.synth);
}

MidiSystemDevices& SystemMidiDevices()
{
    static auto* devices = new MidiSystemDevices;
    return *devices;
}

void UseSystemMidiDevices() { platform::MidiDeviceService::Install(SystemMidiDevices()); }

} // namespace devices
