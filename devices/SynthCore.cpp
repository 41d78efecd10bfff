#include "devices/SynthCore.h"

#include "devices/LibraryLogs.h"

#include <fluidsynth.h>

namespace devices::detail {
namespace {

constexpr int kChannels = 16;
constexpr int kDrumChannel = 9;
int Shadow(int channel) { return channel + kChannels; }

} // namespace

SynthCore::SynthCore()
{
    RouteLibraryMessages();
    settings_ = new_fluid_settings();
    if (settings_ == nullptr)
        return;
    fluid_settings_setint(settings_, "synth.midi-channels", 2 * kChannels); // the shadows
    // Only the samples of the presets in use are read: a General MIDI set is
    // large, and most of it is never played.
    fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
}

SynthCore::~SynthCore()
{
    if (synth_ != nullptr)
        delete_fluid_synth(synth_);
    if (settings_ != nullptr)
        delete_fluid_settings(settings_);
}

bool SynthCore::Create(double sampleRate)
{
    if (settings_ == nullptr)
        return false;
    if (synth_ != nullptr) {
        delete_fluid_synth(synth_);
        chosen_.fill(false);
    }
    fluid_settings_setnum(settings_, "synth.sample-rate", sampleRate);
    synth_ = new_fluid_synth(settings_);
    if (synth_ == nullptr)
        return false;
    sampleRate_ = sampleRate;
    fluid_synth_set_channel_type(synth_, Shadow(kDrumChannel), CHANNEL_TYPE_DRUM);
    return true;
}

bool SynthCore::Load(const std::string& path)
{
    if (fluid_synth_sfload(synth_, path.c_str(), 0) == FLUID_FAILED)
        return false;
    for (const int channel : {0, kDrumChannel}) {
        fluid_synth_program_change(synth_, Shadow(channel), 0);
        fluid_synth_program_change(synth_, channel, 0);
        chosen_[static_cast<std::size_t>(channel)] = true;
    }
    return true;
}

int SynthCore::Prepare(const TimedMessage& m, std::array<TimedMessage, 2>& out)
{
    if (!WellFormed(m.bytes.data(), m.length))
        return 0;
    const uint8_t status = m.bytes[0];
    const int channel = status & 0x0F;
    int n = 0;
    if (status == 0xFF) {
        // A reset chooses program 0 of bank 0 everywhere.
        for (int c = 0; c < kChannels; ++c) {
            fluid_synth_cc(synth_, Shadow(c), 0, 0);
            fluid_synth_cc(synth_, Shadow(c), 32, 0);
            fluid_synth_program_change(synth_, Shadow(c), 0);
        }
        chosen_.fill(true);
    } else if (status >= 0xF0) {
        return 0; // no other system message means anything to a synthesizer
    } else if ((status & 0xF0) == 0xC0) {
        fluid_synth_program_change(synth_, Shadow(channel), m.bytes[1]);
        chosen_[static_cast<std::size_t>(channel)] = true;
    } else {
        if (!chosen_[static_cast<std::size_t>(channel)]) {
            chosen_[static_cast<std::size_t>(channel)] = true;
            fluid_synth_program_change(synth_, Shadow(channel), 0);
            out[n++] = {m.due, {static_cast<uint8_t>(0xC0 | channel), 0, 0}, 2};
        }
        // Bank selects reach the shadow too, so that its program changes
        // find the same presets as the real channel's.
        if ((status & 0xF0) == 0xB0 && (m.bytes[1] == 0 || m.bytes[1] == 32))
            fluid_synth_cc(synth_, Shadow(channel), m.bytes[1], m.bytes[2]);
    }
    out[n++] = m;
    return n;
}

void SynthCore::Play(const TimedMessage& m)
{
    const uint8_t status = m.bytes[0];
    const int channel = status & 0x0F;
    const int d1 = m.bytes[1];
    const int d2 = m.bytes[2];
    switch (status & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(synth_, channel, d1);
        break;
    case 0x90: // velocity 0 is a note-off, as FluidSynth takes it
        fluid_synth_noteon(synth_, channel, d1, d2);
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth_, channel, d1, d2);
        break;
    case 0xB0:
        fluid_synth_cc(synth_, channel, d1, d2);
        break;
    case 0xC0:
        fluid_synth_program_change(synth_, channel, d1);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth_, channel, d1);
        break;
    case 0xE0:
        fluid_synth_pitch_bend(synth_, channel, d1 | (d2 << 7));
        break;
    default:
        if (status == 0xFF)
            fluid_synth_system_reset(synth_);
        break;
    }
}

void SynthCore::Render(float* left, float* right, int frames)
{
    if (frames > 0)
        fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1);
}

} // namespace devices::detail
