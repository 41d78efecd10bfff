#include "devices/MidiAlsaSeq.h"

#include "devices/AlsaSeqEvents.h"
#include "devices/ClientName.h"
#include "devices/LibraryLogs.h"
#include "platform/Quoting.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <thread>

namespace devices {
namespace detail {

std::string AlsaPortName(const std::string& client, const std::string& port, int clientId, int portId)
{
    return client + ":" + port + " " + std::to_string(clientId) + ":" + std::to_string(portId);
}

std::optional<std::pair<int, int>> AlsaAddressOf(const std::string& name)
{
    const auto space = name.rfind(' ');
    const std::string address = name.substr(space == std::string::npos ? 0 : space + 1);
    const auto colon = address.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == address.size())
        return std::nullopt;
    const auto digits = [](const std::string& s) { return std::all_of(s.begin(), s.end(), ::isdigit); };
    const std::string client = address.substr(0, colon), port = address.substr(colon + 1);
    if (!digits(client) || !digits(port) || client.size() > 3 || port.size() > 3)
        return std::nullopt;
    return std::make_pair(std::stoi(client), std::stoi(port));
}

bool EncodeAlsaEvent(const TimedMessage& m, snd_seq_event_t& event)
{
    if (!WellFormed(m.bytes.data(), m.length))
        return false;
    snd_midi_event_t* encoder = nullptr;
    if (snd_midi_event_new(8, &encoder) < 0)
        return false;
    snd_seq_ev_clear(&event);
    const long used = snd_midi_event_encode(encoder, m.bytes.data(), m.length, &event);
    snd_midi_event_free(encoder);
    if (used != m.length || event.type == SND_SEQ_EVENT_NONE)
        return false;
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    return true;
}

QueueSlot ScheduleOnQueue(platform::Nanos due, platform::Nanos latency, platform::Nanos queueStart, platform::Nanos now,
                          platform::Nanos previous)
{
    const platform::Nanos at = std::max(due + latency - queueStart, previous);
    return {at, std::max(now - queueStart - at, platform::Nanos(0))};
}

} // namespace detail

namespace {

using namespace std::chrono_literals;

constexpr platform::Nanos kCloseBudget = 50ms;
// The period of the slowest timer a kernel's sequencer may run on (jiffies at
// 100 Hz).
constexpr platform::Nanos kSlowTick = 10ms;
// A message handed over ahead must be due at least this far off, or it might
// be delivered while it is being taken back.
constexpr platform::Nanos kAheadMargin = 1ms;
// Events kept free in the kernel's pool for what is sent for now (note-offs
// among them): what is handed over ahead waits there until its moment, and a
// full pool would block the sender.
constexpr int kPoolReserve = 128;

// A moment on the queue's time as the sequencer takes it.
snd_seq_real_time_t RealTime(platform::Nanos at)
{
    return {static_cast<unsigned>(at.count() / 1'000'000'000), static_cast<unsigned>(at.count() % 1'000'000'000)};
}

// The process's sequencer client and its queue, opened on first use and kept.
class Sequencer {
public:
    // Null without a sequencer.
    static Sequencer* Instance()
    {
        static Sequencer* sequencer = Open(); // never closed: ports may outlive statics
        return sequencer;
    }

    snd_seq_t* seq = nullptr;
    int client = -1;
    int queue = -1;
    platform::Nanos queueStart{0};
    std::mutex mutex; // a sequencer handle is not for two threads at once

    // Under the mutex. The queue's own time, which the kernel delivers by,
    // and how many events wait on it (from every port of ours).
    platform::Nanos QueueTime(int* waiting = nullptr)
    {
        snd_seq_queue_status_t* status = nullptr;
        snd_seq_queue_status_alloca(&status);
        if (snd_seq_get_queue_status(seq, queue, status) < 0) {
            if (waiting != nullptr)
                *waiting = 0;
            return platform::Nanos::max(); // as if everything had gone
        }
        if (waiting != nullptr)
            *waiting = snd_seq_queue_status_get_events(status);
        const snd_seq_real_time_t* t = snd_seq_queue_status_get_real_time(status);
        return platform::Nanos(int64_t(t->tv_sec) * 1'000'000'000 + t->tv_nsec);
    }
    // Under the mutex: whether the kernel's pool has room beyond the reserve.
    bool RoomAhead()
    {
        snd_seq_client_pool_t* pool = nullptr;
        snd_seq_client_pool_alloca(&pool);
        return snd_seq_get_client_pool(seq, pool) >= 0 &&
               static_cast<int>(snd_seq_client_pool_get_output_free(pool)) > kPoolReserve;
    }
    // Under the mutex: a tag for an event handed over ahead, due at `at`, by
    // which alone it can be taken back (the kernel removes events by tag and
    // time, not by port); 0 when the next one is still held by an event that
    // has not been delivered. A tag is held until its event's moment, even
    // when the event was taken back sooner, so that a stale ticket can never
    // remove another's event.
    uint8_t TakeTag(platform::Nanos at, platform::Nanos now)
    {
        const uint8_t tag = static_cast<uint8_t>(nextTag % 255 + 1); // 0 is for events sent for now
        if (tagHeldUntil[tag] > now)
            return 0;
        ++nextTag;
        tagHeldUntil[tag] = at;
        return tag;
    }

private:
    unsigned nextTag = 0;
    std::array<platform::Nanos, 256> tagHeldUntil{}; // on the queue's time

private:
    static Sequencer* Open()
    {
        if (!AlsaSequencerPresent())
            return nullptr;
        RouteLibraryMessages();
        snd_seq_t* seq = nullptr;
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0)
            return nullptr;
        snd_seq_set_client_name(seq, kClientName);
        const int queue = snd_seq_alloc_named_queue(seq, kClientName);
        if (queue < 0 || snd_seq_start_queue(seq, queue, nullptr) < 0 || snd_seq_drain_output(seq) < 0) {
            snd_seq_close(seq);
            return nullptr;
        }
        auto* s = new Sequencer;
        s->seq = seq;
        s->client = snd_seq_client_id(seq);
        s->queue = queue;
        // Where the queue's time 0 falls on the steady clock, from a reading
        // of it: the queue starts some time into the start request.
        const platform::Nanos before = SteadyNow();
        const platform::Nanos queueTime = s->QueueTime();
        s->queueStart = before + (SteadyNow() - before) / 2 - queueTime;
        return s;
    }
};

class AlsaSeqPort final : public platform::MidiPort {
public:
    AlsaSeqPort(Sequencer& sequencer, int port, std::pair<int, int> destination, std::string name,
                platform::Nanos latency)
        : sequencer_(sequencer), port_(port), destination_(destination), name_(std::move(name)), latency_(latency)
    {
    }

    ~AlsaSeqPort() override
    {
        // Deleting the port drops what is still queued from it. The kernel
        // delivers at its timer's ticks, which may come a few ms after the
        // queue's time has passed a message's: what has gone is sure once
        // nothing waits on the queue, or a tick of even a slow timer later.
        const platform::Nanos deadline = SteadyNow() + kCloseBudget;
        const platform::Nanos last = std::max(last_, lastAhead_);
        std::unique_lock lock(sequencer_.mutex);
        for (int waiting = 0; SteadyNow() < deadline;) {
            const platform::Nanos now = sequencer_.QueueTime(&waiting);
            if (now > last + kSlowTick || (now > last && waiting == 0))
                break;
            lock.unlock();
            std::this_thread::sleep_for(1ms);
            lock.lock();
        }
        snd_seq_delete_simple_port(sequencer_.seq, port_);
    }

    void Send(const uint8_t* bytes, std::size_t length, platform::Nanos stamp) override
    {
        const std::optional<TimedMessage> m = ToTimedMessage(bytes, length, stamp);
        if (!m)
            return;
        snd_seq_event_t event;
        if (!detail::EncodeAlsaEvent(*m, event))
            return;
        snd_seq_ev_set_source(&event, port_);
        // On the queue even when its moment has passed, never directly: the
        // kernel delivers at its timer's ticks, so the port's previous
        // message may still wait there after its moment, and one sent
        // directly would overtake it. Past its moment, it goes at the next
        // tick, behind what was queued before it.
        const detail::QueueSlot slot =
            detail::ScheduleOnQueue(stamp, latency_, sequencer_.queueStart, SteadyNow(), last_);
        const snd_seq_real_time_t at = RealTime(slot.at);
        snd_seq_ev_schedule_real(&event, sequencer_.queue, 0, &at);
        last_ = slot.at;
        std::lock_guard lock(sequencer_.mutex);
        if (snd_seq_event_output_direct(sequencer_.seq, &event) >= 0)
            counters_.Delivered(slot.lateness);
    }

    // Scheduled at its moment, with a tag to take it back by; the ticket
    // holds both (the moment on the queue's time above the tag's 8 bits).
    uint64_t SendAhead(const uint8_t* bytes, std::size_t length, platform::Nanos stamp) override
    {
        const std::optional<TimedMessage> m = ToTimedMessage(bytes, length, stamp);
        snd_seq_event_t event;
        if (!m || !detail::EncodeAlsaEvent(*m, event))
            return 0;
        snd_seq_ev_set_source(&event, port_);
        const platform::Nanos at = stamp + latency_ - sequencer_.queueStart;
        std::lock_guard lock(sequencer_.mutex);
        const platform::Nanos now = sequencer_.QueueTime();
        if (at < now + kAheadMargin || !sequencer_.RoomAhead())
            return 0;
        event.tag = sequencer_.TakeTag(at, now);
        if (event.tag == 0)
            return 0;
        const snd_seq_real_time_t time = RealTime(at);
        snd_seq_ev_schedule_real(&event, sequencer_.queue, 0, &time);
        if (snd_seq_event_output_direct(sequencer_.seq, &event) < 0)
            return 0;
        lastAhead_ = std::max(lastAhead_, at);
        return uint64_t(at.count()) << 8 | event.tag;
    }

    bool Revoke(uint64_t ticket) override
    {
        const uint8_t tag = static_cast<uint8_t>(ticket & 0xFF);
        const platform::Nanos at(static_cast<int64_t>(ticket >> 8));
        if (tag == 0)
            return false;
        std::lock_guard lock(sequencer_.mutex);
        // Past its moment it has been delivered, and its tag may be another's.
        if (sequencer_.QueueTime() >= at)
            return false;
        snd_seq_remove_events_t* remove = nullptr;
        snd_seq_remove_events_alloca(&remove);
        snd_seq_remove_events_set_condition(remove, SND_SEQ_REMOVE_OUTPUT | SND_SEQ_REMOVE_TAG_MATCH |
                                                        SND_SEQ_REMOVE_TIME_AFTER);
        snd_seq_remove_events_set_queue(remove, sequencer_.queue);
        snd_seq_remove_events_set_tag(remove, tag);
        const snd_seq_timestamp_t time{.time = RealTime(at)};
        snd_seq_remove_events_set_time(remove, &time);
        if (snd_seq_remove_events(sequencer_.seq, remove) < 0)
            return false;
        // The kernel says nothing of what it removed: the event was still
        // queued, and so is gone, when the queue had not reached its moment
        // after the removal either.
        return sequencer_.QueueTime() < at;
    }

    bool QueuesAhead() override { return true; }

    std::string Problem() override
    {
        snd_seq_port_info_t* info = nullptr;
        snd_seq_port_info_alloca(&info);
        std::lock_guard lock(sequencer_.mutex);
        if (snd_seq_get_any_port_info(sequencer_.seq, destination_.first, destination_.second, info) < 0)
            return "The MIDI port " + platform::PrintableName(name_) + " is gone.";
        return {};
    }

private:
    Sequencer& sequencer_;
    int port_;
    std::pair<int, int> destination_;
    std::string name_;
    platform::Nanos latency_;
    platform::Nanos last_{0};      // the last one sent for now, on the queue's time
    platform::Nanos lastAhead_{0}; // the latest one handed over ahead
    DeliveryCounters counters_;
};

} // namespace

bool AlsaSequencerPresent() { return ::access("/dev/snd/seq", F_OK) == 0; }

std::vector<std::string> AlsaSeqPortNames()
{
    Sequencer* sequencer = Sequencer::Instance();
    if (sequencer == nullptr)
        return {};
    std::vector<std::string> names;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    std::lock_guard lock(sequencer->mutex);
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(sequencer->seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == SND_SEQ_CLIENT_SYSTEM || id == sequencer->client)
            continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(sequencer->seq, port) >= 0) {
            const unsigned wanted = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
            if ((snd_seq_port_info_get_capability(port) & wanted) != wanted)
                continue;
            names.push_back(detail::AlsaPortName(snd_seq_client_info_get_name(client),
                                                 snd_seq_port_info_get_name(port), id,
                                                 snd_seq_port_info_get_port(port)));
        }
    }
    return names;
}

std::unique_ptr<platform::MidiPort> OpenAlsaSeqPort(const std::string& name, platform::Nanos latency)
{
    Sequencer* sequencer = Sequencer::Instance();
    const auto address = detail::AlsaAddressOf(name);
    if (sequencer == nullptr || !address)
        return nullptr;
    const std::vector<std::string> present = AlsaSeqPortNames();
    if (std::find(present.begin(), present.end(), name) == present.end())
        return nullptr;
    std::lock_guard lock(sequencer->mutex);
    const int port =
        snd_seq_create_simple_port(sequencer->seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (port < 0)
        return nullptr;
    if (snd_seq_connect_to(sequencer->seq, port, address->first, address->second) < 0) {
        snd_seq_delete_simple_port(sequencer->seq, port);
        return nullptr;
    }
    return std::make_unique<AlsaSeqPort>(*sequencer, port, *address, name, latency);
}

} // namespace devices
