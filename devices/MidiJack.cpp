#include "devices/MidiJack.h"

#include "devices/ClientName.h"
#include "devices/JackClient.h"
#include "devices/LibraryLogs.h"
#include "platform/ErrorReport.h"
#include "platform/Quoting.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace devices {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxPorts = 64;
constexpr std::size_t kQueueCapacity = 4096;
// The longest a close may hold up the sending (UI) thread.
constexpr platform::Nanos kCloseBudget = 40ms;
// The longest the program's end waits for the last messages to leave.
constexpr platform::Nanos kExitBudget = 500ms;
// Cycles a new connection must have shown before it carries: it can show a
// cycle before JACK routes it while other ports come and go around it.
constexpr int kRoutedAfter = 3;
// The longest an open waits for its connection to carry, so that the first
// note is not held back (and heard short) behind the routing.
constexpr platform::Nanos kRouteBudget = 250ms;

// One output port of our client, for one destination. It stays for the
// session's life once made: a device opened again takes it as it is, with
// no change to JACK's graph (which costs a cycle or more, and can drop a
// cycle's MIDI for a port that comes and goes around it).
struct Output {
    jack_port_t* port = nullptr;
    std::string destination;
    std::mutex sending; // serialises producers: several handles may share it
    RevocableQueue<kQueueCapacity> queue;
    DeliveryCounters counters;
    // Stamp to frame, per open: the latest open's. Read by the callback.
    std::atomic<int64_t> latency{0};
    std::atomic<int64_t> latencyInForce{0};
    // Cycles seen with the connection in place; set back to 0 when it is
    // made again. A new connection is routed from a cycle or two after it
    // shows; messages wait for that, so none sent after an open is lost.
    std::atomic<int> connectedCycles{0};
    int users = 0; // open handles, under the session's lock
};

// One client and its server's life. Shared by the ports made on it, so that
// a dead one lives on until its last port has closed.
class Session {
public:
    // Null when no server accepts a client.
    static std::shared_ptr<Session> Connect();
    ~Session();

    bool Alive() const { return alive_.load(std::memory_order_acquire); }
    // Held around every call on the client from the sending side: once the
    // server has died the client is closed under it, and never used again.
    std::mutex& Lock() { return lock_; }
    jack_client_t* Client() const { return client_; }
    // Lets go of a dead client for good; harmless when already done.
    void Bury();

    // The output connected to `destination`, made and connected when need
    // be; null when that is no MIDI input port or JACK refuses.
    Output* Open(const std::string& destination, platform::Nanos latency);
    // Waits for what was sent to leave, within the close budget (what has not
    // left by then goes on time all the same: the port stays).
    void Close(Output& output);
    // Waits up to `budget` for every output's messages to leave; false when
    // some are still queued.
    bool Drain(platform::Nanos budget);

private:
    Session() = default;
    static int OnProcess(jack_nframes_t frames, void* gate)
    {
        auto& g = *static_cast<detail::CallbackGate*>(gate);
        auto* session = static_cast<Session*>(g.Enter());
        if (session == nullptr)
            return 0;
        const int result = session->Process(frames);
        g.Leave();
        return result;
    }
    static void OnShutdown(jack_status_t, const char*, void* gate)
    {
        auto& g = *static_cast<detail::CallbackGate*>(gate);
        if (auto* session = static_cast<Session*>(g.Enter())) {
            session->alive_.store(false, std::memory_order_release);
            g.Leave();
        }
    }
    int Process(jack_nframes_t frames);
    std::string FreePortName() const;

    jack_client_t* client_ = nullptr;
    detail::CallbackGate* gate_ = nullptr; // the callbacks' way to this session
    std::atomic<bool> alive_{false};
    std::mutex lock_;
    detail::JackClock clock_;
    std::atomic<uint64_t> cycles_{0}; // process callbacks that have ended
    std::array<std::atomic<Output*>, kMaxPorts> slots_{};
    std::vector<std::unique_ptr<Output>> outputs_; // under lock_; never shrinks
};

std::shared_ptr<Session> Session::Connect()
{
    RouteLibraryMessages();
    jack_status_t status{};
    // JackNoStartServer: never bring up a server, which with no sound card
    // would fail slowly or grab the sound card.
    jack_client_t* client = jack_client_open(kClientName, JackNoStartServer, &status);
    if (client == nullptr)
        return nullptr;
    auto session = std::shared_ptr<Session>(new Session);
    session->client_ = client;
    session->gate_ = new detail::CallbackGate(session.get());
    jack_set_process_callback(client, &Session::OnProcess, session->gate_);
    jack_on_info_shutdown(client, &Session::OnShutdown, session->gate_);
    session->alive_ = true;
    if (jack_activate(client) != 0)
        return nullptr; // closed as the session goes
    return session;
}

Session::~Session() { Bury(); }

void Session::Bury()
{
    std::lock_guard lock(lock_);
    if (client_ == nullptr)
        return;
    detail::ReleaseJackClient(client_, alive_.exchange(false, std::memory_order_acq_rel), gate_);
    client_ = nullptr;
    gate_ = nullptr;
}

std::string Session::FreePortName() const
{
    const std::size_t n = outputs_.size() + 1;
    return n == 1 ? "out" : "out-" + std::to_string(n);
}

Output* Session::Open(const std::string& destination, platform::Nanos latency)
{
    std::lock_guard lock(lock_);
    if (!Alive() || client_ == nullptr)
        return nullptr;
    jack_port_t* target = jack_port_by_name(client_, destination.c_str());
    if (target == nullptr || !(jack_port_flags(target) & JackPortIsInput) ||
        std::string(jack_port_type(target)) != JACK_DEFAULT_MIDI_TYPE)
        return nullptr;
    const auto it = std::find_if(outputs_.begin(), outputs_.end(),
                                 [&](const auto& o) { return o->destination == destination; });
    Output* output = it == outputs_.end() ? nullptr : it->get();
    if (output == nullptr) {
        if (outputs_.size() == kMaxPorts)
            return nullptr;
        auto made = std::make_unique<Output>();
        made->destination = destination;
        made->port = jack_port_register(client_, FreePortName().c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (made->port == nullptr)
            return nullptr;
        output = made.get();
        outputs_.push_back(std::move(made));
        slots_[outputs_.size() - 1].store(output, std::memory_order_release);
    }
    // Connected again when the destination went away and came back.
    if (!jack_port_connected_to(output->port, destination.c_str())) {
        output->connectedCycles.store(0);
        if (jack_connect(client_, jack_port_name(output->port), destination.c_str()) != 0)
            return nullptr;
    }
    output->latency.store(latency.count());
    ++output->users;
    return output;
}

namespace {

bool Idle(Output& output)
{
    std::lock_guard lock(output.sending);
    return output.queue.Idle();
}

} // namespace

void Session::Close(Output& output)
{
    const platform::Nanos deadline = SteadyNow() + kCloseBudget;
    while (Alive() && !Idle(output) && SteadyNow() < deadline)
        std::this_thread::sleep_for(200us);
    std::lock_guard lock(lock_);
    --output.users;
}

bool Session::Drain(platform::Nanos budget)
{
    const platform::Nanos deadline = SteadyNow() + budget;
    for (auto& slot : slots_) {
        Output* output = slot.load(std::memory_order_acquire);
        if (output == nullptr)
            continue;
        while (Alive() && !Idle(*output) && SteadyNow() < deadline)
            std::this_thread::sleep_for(200us);
        if (Alive() && !Idle(*output))
            return false;
    }
    // The queues are empty once the callback has written their last messages,
    // but the receivers read them only after it has returned: a program that
    // ended in between would lose them. A whole cycle more makes sure.
    const uint64_t seen = cycles_.load(std::memory_order_acquire);
    while (Alive() && cycles_.load(std::memory_order_acquire) < seen + 2 && SteadyNow() < deadline)
        std::this_thread::sleep_for(200us);
    return true;
}

int Session::Process(jack_nframes_t frames)
{
    const Block block = clock_.Cycle(client_, frames);
    // The floor of the latency at the nominal period, not this cycle's
    // estimate of it, which moves with the server's wake-ups.
    const platform::Nanos period(static_cast<int64_t>(1e9 / jack_get_sample_rate(client_) * frames));
    for (auto& slot : slots_) {
        Output* output = slot.load(std::memory_order_acquire);
        if (output == nullptr)
            continue;
        void* buffer = jack_port_get_buffer(output->port, frames);
        jack_midi_clear_buffer(buffer);
        const int connected = output->connectedCycles.load(std::memory_order_relaxed);
        if (connected < kRoutedAfter) {
            if (jack_port_connected(output->port) > 0)
                output->connectedCycles.store(connected + 1, std::memory_order_relaxed);
            continue;
        }
        const platform::Nanos latency =
            std::max(platform::Nanos(output->latency.load(std::memory_order_relaxed)), period + kMinimumPortLead);
        output->latencyInForce.store(latency.count(), std::memory_order_relaxed);
        // A backlog (the server stalled, the sender did not) is spread over
        // cycles rather than overflowing this one's buffer.
        const auto write = [&](int offset, const TimedMessage& m) {
            return jack_midi_max_event_size(buffer) >= m.length &&
                   jack_midi_event_write(buffer, static_cast<jack_nframes_t>(offset), m.bytes.data(), m.length) == 0;
        };
        PlaceQueued(output->queue, block, latency, output->counters, write);
    }
    cycles_.fetch_add(1, std::memory_order_release);
    return 0;
}

// The process's client: the live session, or none.
class Sessions {
public:
    static Sessions& Instance()
    {
        static auto* sessions = new Sessions; // never destroyed: ports may outlive statics
        return *sessions;
    }

    // The live session, connecting a new one when there is none.
    std::shared_ptr<Session> Live()
    {
        std::lock_guard lock(mutex_);
        if (current_ && !current_->Alive()) {
            current_->Bury(); // its ports stay silent, and close without it
            current_.reset();
        }
        if (!current_ && !exiting_) {
            current_ = Session::Connect();
            static std::once_flag once;
            if (current_)
                std::call_once(once, [] { std::atexit([] { Instance().Exit(); }); });
        }
        return current_;
    }

    // The program is ending: the live client closes, so that no JACK thread
    // runs on into the exit.
    void Exit()
    {
        std::lock_guard lock(mutex_);
        exiting_ = true;
        if (current_) {
            current_->Drain(kExitBudget); // the last note-offs, as closing waits for them
            current_->Bury();
        }
    }

    // Waits for what was sent to leave the live session's ports.
    bool Drain(platform::Nanos budget)
    {
        std::shared_ptr<Session> session;
        {
            std::lock_guard lock(mutex_);
            session = current_;
        }
        return !session || session->Drain(budget);
    }

private:
    std::mutex mutex_;
    std::shared_ptr<Session> current_;
    bool exiting_ = false;
};

} // namespace

struct JackMidiPort::Impl {
    std::shared_ptr<Session> session;
    Output* output; // the session's
};

JackMidiPort::JackMidiPort(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

JackMidiPort::~JackMidiPort() { impl_->session->Close(*impl_->output); }

void JackMidiPort::Send(const uint8_t* bytes, std::size_t length, platform::Nanos stamp)
{
    const std::optional<TimedMessage> m = ToTimedMessage(bytes, length, stamp);
    if (!m || !impl_->session->Alive())
        return;
    std::lock_guard lock(impl_->output->sending);
    impl_->output->queue.Push(*m, impl_->output->counters);
}

uint64_t JackMidiPort::SendAhead(const uint8_t* bytes, std::size_t length, platform::Nanos stamp)
{
    const std::optional<TimedMessage> m = ToTimedMessage(bytes, length, stamp);
    if (!m || !impl_->session->Alive())
        return 0;
    std::lock_guard lock(impl_->output->sending);
    return impl_->output->queue.Push(*m, impl_->output->counters, true);
}

bool JackMidiPort::Revoke(uint64_t ticket)
{
    std::lock_guard lock(impl_->output->sending);
    return impl_->output->queue.Revoke(ticket);
}

std::string JackMidiPort::Problem()
{
    const std::string& destination = impl_->output->destination;
    const std::string name = platform::PrintableName(destination);
    Session& session = *impl_->session;
    std::lock_guard lock(session.Lock());
    if (!session.Alive() || session.Client() == nullptr)
        return "The JACK server has stopped, so the MIDI port " + name + " is silent until it is opened again.";
    if (jack_port_by_name(session.Client(), destination.c_str()) == nullptr)
        return "The MIDI port " + name + " is gone.";
    if (impl_->output->connectedCycles.load() < kRoutedAfter)
        return "The MIDI port " + name + " is not routed yet: JACK has not connected it within " +
               std::to_string(kRouteBudget / 1ms) + " ms, and what is sent to it waits.";
    return {};
}

uint64_t JackMidiPort::Lost() { return impl_->output->counters.Read().dropped; }

platform::Nanos JackMidiPort::Latency() const
{
    const int64_t inForce = impl_->output->latencyInForce.load(std::memory_order_relaxed);
    return inForce > 0 ? platform::Nanos(inForce) : platform::Nanos(impl_->output->latency.load());
}

DeliveryCounts JackMidiPort::Counts() const { return impl_->output->counters.Read(); }

bool JackMidiAvailable() { return Sessions::Instance().Live() != nullptr; }

bool WaitForJackMidiDelivery(platform::Nanos budget) { return Sessions::Instance().Drain(budget); }

std::vector<std::string> JackMidiPortNames()
{
    const std::shared_ptr<Session> session = Sessions::Instance().Live();
    if (!session)
        return {};
    std::vector<std::string> names;
    std::lock_guard lock(session->Lock());
    if (!session->Alive() || session->Client() == nullptr)
        return names;
    const char** ports = jack_get_ports(session->Client(), nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (ports == nullptr)
        return names;
    for (const char** p = ports; *p != nullptr; ++p)
        names.emplace_back(*p);
    jack_free(ports);
    return names;
}

std::unique_ptr<JackMidiPort> OpenJackMidiPort(const std::string& name, platform::Nanos latency)
{
    std::shared_ptr<Session> session = Sessions::Instance().Live();
    if (!session || name.empty())
        return nullptr;
    Output* output = session->Open(name, latency);
    if (output == nullptr)
        return nullptr;
    // Returns once what is sent will be delivered, or says why it waits
    // (Problem) after the budget.
    const platform::Nanos deadline = SteadyNow() + kRouteBudget;
    while (session->Alive() && output->connectedCycles.load() < kRoutedAfter && SteadyNow() < deadline)
        std::this_thread::sleep_for(500us);
    auto impl = std::make_unique<JackMidiPort::Impl>();
    impl->session = std::move(session);
    impl->output = output;
    return std::unique_ptr<JackMidiPort>(new JackMidiPort(std::move(impl)));
}

} // namespace devices
