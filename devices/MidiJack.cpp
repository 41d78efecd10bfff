#include "devices/MidiJack.h"

#include "devices/LibraryLogs.h"
#include "platform/ErrorReport.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kClientName = "Range Serialism Demo";
constexpr std::size_t kMaxPorts = 64;
constexpr std::size_t kQueueCapacity = 4096;
// The longest a close may hold up the sending (UI) thread.
constexpr Nanos kCloseBudget = 40ms;
// Cycles a new connection must have shown before it carries: it can show a
// cycle before JACK routes it while other ports come and go around it.
constexpr int kRoutedAfter = 3;
// How long a close finished off the sending thread waits for the last
// messages to leave.
constexpr Nanos kLongestFlush = 2s;

struct Output {
    jack_port_t* port = nullptr;
    std::string name; // ours, short
    std::string destination;
    Nanos latency{0};
    std::mutex sending; // serialises producers
    MessageQueue<kQueueCapacity> queue;
    DeliveryCounters counters;
    // Process callback only: cycles seen with the connection in place. A new
    // connection is routed from a cycle or two after it shows; messages
    // wait for that, so none sent after the open is lost.
    int connectedCycles = 0;
    // Set by a close: what is still queued goes out in the next cycle.
    std::atomic<bool> flushing{false};
    bool stuck = false; // the process callback never let go of it
    std::atomic<int64_t> latencyInForce{0};
};

// The clients whose server has died. They are never closed: libjack crashes
// closing such a client once another is open, or in the middle of opening
// one. Each holds little more than its memory, and servers rarely die.
std::vector<jack_client_t*>& Graveyard()
{
    static auto* dead = new std::vector<jack_client_t*>; // never destroyed
    return *dead;
}

// Closes finished off the sending thread; joined as the program exits, before
// libjack's own statics go.
class Closers {
public:
    static Closers& Instance()
    {
        static auto* closers = new Closers; // never destroyed
        return *closers;
    }
    template <typename F>
    void Run(F&& f)
    {
        std::lock_guard lock(mutex_);
        // Join those that are done, so that threads do not pile up.
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->second->load()) {
                it->first.join();
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.emplace_back(std::thread([f = std::forward<F>(f), done]() mutable {
                                  f();
                                  done->store(true);
                              }),
                              done);
    }
    void JoinAll()
    {
        std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        for (auto& t : threads)
            t.first.join();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads_;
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

    // Registers an output connected to `destination`; null when that is no
    // MIDI input port or JACK refuses.
    std::unique_ptr<Output> Add(const std::string& destination, Nanos latency);
    // Sends what is still queued on `output`, stops the process callback
    // from using it, and lets JACK forget it: within the close budget, or
    // finished on a thread of its own.
    static void Close(const std::shared_ptr<Session>& session, std::unique_ptr<Output> output);

private:
    Session() = default;
    static int OnProcess(jack_nframes_t frames, void* self) { return static_cast<Session*>(self)->Process(frames); }
    static void OnShutdown(jack_status_t, const char*, void* self)
    {
        static_cast<Session*>(self)->alive_.store(false, std::memory_order_release);
    }
    int Process(jack_nframes_t frames);
    // Waits for `output` to be empty (unless `regardless`) and out of the
    // process callback's hands; false when it was not empty by `deadline`.
    bool Retire(Output& output, Nanos deadline, bool regardless);
    void Forget(std::unique_ptr<Output> output);
    // Waits until the process callback has begun a cycle after this call.
    void WaitForCycle(Nanos deadline);
    std::string FreePortName() const;

    jack_client_t* client_ = nullptr;
    std::atomic<bool> alive_{false};
    std::mutex lock_;
    Nanos jackToSteady_{0};
    std::array<std::atomic<Output*>, kMaxPorts> slots_{};
    std::vector<std::string> names_; // our ports' short names, under lock_
    // Odd while the process callback runs; counts its halves.
    std::atomic<uint64_t> cycles_{0};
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
    // JACK's clock and the steady clock are both the monotonic clock on
    // Linux; measured anyway, from the tightest of a few readings.
    Nanos tightest = Nanos::max();
    for (int i = 0; i < 5; ++i) {
        const Nanos before = SteadyNow();
        const jack_time_t jack = jack_get_time();
        const Nanos after = SteadyNow();
        if (after - before < tightest) {
            tightest = after - before;
            session->jackToSteady_ = before + (after - before) / 2 - Nanos(int64_t(jack) * 1000);
        }
    }
    jack_set_process_callback(client, &Session::OnProcess, session.get());
    jack_on_info_shutdown(client, &Session::OnShutdown, session.get());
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
    if (Alive()) {
        alive_.store(false, std::memory_order_release);
        jack_client_close(client_); // a live client closes in a server round trip
    } else {
        static std::mutex graveyard;
        std::lock_guard buried(graveyard);
        Graveyard().push_back(client_);
    }
    client_ = nullptr;
}

std::string Session::FreePortName() const
{
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? "out" : "out-" + std::to_string(n);
        if (std::find(names_.begin(), names_.end(), name) == names_.end())
            return name;
    }
}

std::unique_ptr<Output> Session::Add(const std::string& destination, Nanos latency)
{
    std::lock_guard lock(lock_);
    if (!Alive() || client_ == nullptr)
        return nullptr;
    jack_port_t* target = jack_port_by_name(client_, destination.c_str());
    if (target == nullptr || !(jack_port_flags(target) & JackPortIsInput) ||
        std::string(jack_port_type(target)) != JACK_DEFAULT_MIDI_TYPE)
        return nullptr;
    const auto slot = std::find_if(slots_.begin(), slots_.end(), [](const auto& s) { return s.load() == nullptr; });
    if (slot == slots_.end())
        return nullptr;
    auto output = std::make_unique<Output>();
    output->destination = destination;
    output->latency = latency;
    const std::string name = FreePortName();
    output->port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (output->port == nullptr)
        return nullptr;
    if (jack_connect(client_, jack_port_name(output->port), destination.c_str()) != 0) {
        jack_port_unregister(client_, output->port);
        return nullptr;
    }
    output->name = name;
    names_.push_back(name);
    slot->store(output.get(), std::memory_order_release);
    return output;
}

void Session::WaitForCycle(Nanos deadline)
{
    const uint64_t seen = cycles_.load();
    // From an even count the next cycle starts after our change; from an odd
    // one the running cycle may still use what we changed, until it ends.
    const uint64_t until = seen % 2 ? seen + 1 : seen;
    while (cycles_.load() <= until && Alive() && SteadyNow() < deadline)
        std::this_thread::sleep_for(100us);
}

void Session::Close(const std::shared_ptr<Session>& session, std::unique_ptr<Output> output)
{
    // What was sent before the close leaves first, at once: a note-off must
    // not be cut off by the close, nor the close wait for its moment.
    output->flushing.store(true, std::memory_order_release);
    if (session->Retire(*output, SteadyNow() + kCloseBudget, false))
        return session->Forget(std::move(output));
    // Not out within the budget (a long period, a connection not yet in the
    // graph): the rest of the close goes on off the sending thread.
    Closers::Instance().Run([session, output = std::move(output)]() mutable {
        session->Retire(*output, SteadyNow() + kLongestFlush, true);
        session->Forget(std::move(output));
    });
}

bool Session::Retire(Output& output, Nanos deadline, bool regardless)
{
    while (Alive() && !output.queue.Empty() && SteadyNow() < deadline)
        std::this_thread::sleep_for(200us);
    if (Alive() && !output.queue.Empty() && !regardless)
        return false;
    // The cycle that carries the last of them ends, and one more clears the
    // port's buffer: JACK hands on what an output port holds, every cycle,
    // until it is unregistered.
    WaitForCycle(deadline);
    WaitForCycle(deadline);
    if (Alive() && SteadyNow() >= deadline && !regardless)
        return false;
    for (auto& slot : slots_)
        if (slot.load() == &output)
            slot.store(nullptr);
    const uint64_t seen = cycles_.load();
    WaitForCycle(deadline);
    // Still inside the cycle that may use it: a process callback that is stuck.
    output.stuck = seen % 2 && cycles_.load() == seen;
    return true;
}

void Session::Forget(std::unique_ptr<Output> output)
{
    if (output->stuck) {
        output.release(); // let the callback have it rather than free it under it
        return;
    }
    if (!Alive())
        return Bury();
    std::lock_guard lock(lock_);
    std::erase(names_, output->name);
    if (client_ != nullptr)
        jack_port_unregister(client_, output->port);
}

int Session::Process(jack_nframes_t frames)
{
    cycles_.fetch_add(1);
    jack_nframes_t cycleStart = 0;
    jack_time_t startUs = 0, nextUs = 0;
    float periodUs = 0;
    if (jack_get_cycle_times(client_, &cycleStart, &startUs, &nextUs, &periodUs) != 0)
        startUs = jack_get_time();
    // Within the cycle, frames at the nominal rate: the server's estimate of
    // the period wobbles with its wake-ups, the frames do not.
    const Block block{Nanos(int64_t(startUs) * 1000) + jackToSteady_, 1e9 / jack_get_sample_rate(client_),
                      static_cast<int>(frames)};
    const Nanos period(static_cast<int64_t>(block.framePeriod * frames));
    for (auto& slot : slots_) {
        Output* output = slot.load(std::memory_order_acquire);
        if (output == nullptr)
            continue;
        void* buffer = jack_port_get_buffer(output->port, frames);
        jack_midi_clear_buffer(buffer);
        if (output->connectedCycles < kRoutedAfter) {
            if (jack_port_connected(output->port) > 0)
                ++output->connectedCycles;
            continue;
        }
        const Nanos latency = std::max(output->latency, period + kMinimumPortLead);
        output->latencyInForce.store(latency.count(), std::memory_order_relaxed);
        const auto write = [&](int offset, const TimedMessage& m) {
            jack_midi_event_write(buffer, static_cast<jack_nframes_t>(offset), m.bytes.data(), m.length);
        };
        const int last = PlaceMessages(output->queue, block, latency, output->counters, write);
        if (output->flushing.load(std::memory_order_acquire))
            FlushMessages(output->queue, last, output->counters, write);
    }
    cycles_.fetch_add(1);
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

    // The program is ending: the closes under way finish, and the live
    // client closes, so that no JACK thread runs on into the exit.
    void Exit()
    {
        Closers::Instance().JoinAll();
        std::lock_guard lock(mutex_);
        exiting_ = true;
        if (current_)
            current_->Bury();
    }

private:
    std::mutex mutex_;
    std::shared_ptr<Session> current_;
    bool exiting_ = false;
};

} // namespace

struct JackMidiPort::Impl {
    std::shared_ptr<Session> session;
    std::unique_ptr<Output> output;
};

JackMidiPort::JackMidiPort(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

JackMidiPort::~JackMidiPort() { Session::Close(impl_->session, std::move(impl_->output)); }

void JackMidiPort::Send(const uint8_t* bytes, std::size_t length, Nanos stamp)
{
    if (!WellFormed(bytes, length) || !impl_->session->Alive())
        return;
    TimedMessage m{stamp, {}, static_cast<uint8_t>(length)};
    std::copy(bytes, bytes + length, m.bytes.begin());
    std::lock_guard lock(impl_->output->sending);
    if (!impl_->output->queue.Push(m))
        impl_->output->counters.Dropped();
}

std::string JackMidiPort::Problem()
{
    const std::string& name = impl_->output->destination;
    Session& session = *impl_->session;
    std::lock_guard lock(session.Lock());
    if (!session.Alive() || session.Client() == nullptr)
        return "The JACK server has stopped, so the MIDI port " + name + " is silent until it is opened again.";
    if (jack_port_by_name(session.Client(), name.c_str()) == nullptr)
        return "The MIDI port " + name + " is gone.";
    return {};
}

Nanos JackMidiPort::Latency() const
{
    const int64_t inForce = impl_->output->latencyInForce.load(std::memory_order_relaxed);
    return inForce > 0 ? Nanos(inForce) : impl_->output->latency;
}

DeliveryCounts JackMidiPort::Counts() const { return impl_->output->counters.Read(); }

bool JackMidiAvailable() { return Sessions::Instance().Live() != nullptr; }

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

std::unique_ptr<JackMidiPort> OpenJackMidiPort(const std::string& name, Nanos latency)
{
    std::shared_ptr<Session> session = Sessions::Instance().Live();
    if (!session || name.empty())
        return nullptr;
    std::unique_ptr<Output> output = session->Add(name, latency);
    if (!output)
        return nullptr;
    auto impl = std::make_unique<JackMidiPort::Impl>();
    impl->session = std::move(session);
    impl->output = std::move(output);
    return std::make_unique<JackMidiPort>(std::move(impl));
}

} // namespace platform
