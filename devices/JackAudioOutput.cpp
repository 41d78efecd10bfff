#include "devices/JackAudioOutput.h"

#include "devices/LibraryLogs.h"

namespace devices::detail {

std::unique_ptr<JackAudioOutput> JackAudioOutput::Open(const char* name, Source source)
{
    RouteLibraryMessages();
    jack_status_t status{};
    // JackNoStartServer: never bring up a server, which with no sound card
    // would fail slowly or grab the sound card.
    jack_client_t* client = jack_client_open(name, JackNoStartServer, &status);
    if (client == nullptr)
        return nullptr;
    std::unique_ptr<JackAudioOutput> output(new JackAudioOutput);
    output->client_ = client;
    output->gate_ = new CallbackGate(output.get());
    output->source_ = std::move(source);
    output->sampleRate_ = jack_get_sample_rate(client);
    output->left_ = jack_port_register(client, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    output->right_ = jack_port_register(client, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client, &JackAudioOutput::OnProcess, output->gate_);
    jack_on_info_shutdown(client, &JackAudioOutput::OnShutdown, output->gate_);
    output->alive_ = true;
    if (output->left_ == nullptr || output->right_ == nullptr || jack_activate(client) != 0)
        return nullptr; // closed as it goes
    // Unconnected, the ports would go unheard: the first two playback ports
    // take them, one for each side (a single one takes both).
    if (const char** playback =
            jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsPhysical)) {
        if (playback[0] != nullptr) {
            jack_connect(client, jack_port_name(output->left_), playback[0]);
            jack_connect(client, jack_port_name(output->right_), playback[playback[1] != nullptr ? 1 : 0]);
        }
        jack_free(playback);
    }
    return output;
}

JackAudioOutput::~JackAudioOutput()
{
    ReleaseJackClient(client_, alive_.exchange(false, std::memory_order_acq_rel), gate_);
}

int JackAudioOutput::OnProcess(jack_nframes_t frames, void* gate)
{
    auto& g = *static_cast<CallbackGate*>(gate);
    auto* output = static_cast<JackAudioOutput*>(g.Enter());
    if (output == nullptr)
        return 0;
    auto* left = static_cast<float*>(jack_port_get_buffer(output->left_, frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(output->right_, frames));
    output->source_(left, right, output->clock_.Cycle(output->client_, frames));
    g.Leave();
    return 0;
}

void JackAudioOutput::OnShutdown(jack_status_t, const char*, void* gate)
{
    auto& g = *static_cast<CallbackGate*>(gate);
    if (auto* output = static_cast<JackAudioOutput*>(g.Enter())) {
        output->alive_.store(false, std::memory_order_release);
        g.Leave();
    }
}

} // namespace devices::detail
