// Delivery at stamp + latency without a device: where messages land in a
// block, how a stream's clock is learnt from its drivers' requests, and the
// ALSA sequencer's events and schedule (which need no kernel).

#include "devices/AlsaSeqEvents.h"
#include "devices/TimedDelivery.h"

#include <gtest/gtest.h>

#include <vector>

using namespace std::chrono_literals;
using platform::Nanos;
using devices::TimedMessage;

namespace {

TimedMessage Note(Nanos due, uint8_t key) { return {due, {0x90, key, 100}, 3}; }

struct Placed {
    int offset;
    uint8_t key;
    friend bool operator==(const Placed&, const Placed&) = default;
};

void PrintTo(const Placed& p, std::ostream* os) { *os << "key " << int(p.key) << " at " << p.offset; }

TEST(PlaceMessages, EachMessageLandsAtTheFrameOfItsStampPlusTheLatency)
{
    // A block of 64 frames of 20 us from t = 10 ms, latency 2 ms: it covers
    // the stamps 8.00 to 9.28 ms.
    const devices::Block block{10ms, 20'000.0, 64};
    struct Case {
        const char* name;
        std::vector<TimedMessage> sent;
        std::vector<Placed> placed;
        uint64_t late;
        std::size_t leftQueued;
    };
    const Case cases[] = {
        {"on its frame", {Note(8ms + 100us, 1)}, {{5, 1}}, 0, 0},
        {"between frames: the next one, never early", {Note(8ms + 101us, 1)}, {{6, 1}}, 0, 0},
        {"the first frame", {Note(8ms, 1)}, {{0, 1}}, 0, 0},
        {"after the block: stays queued, and so does all behind it",
         {Note(9280us, 1), Note(8ms, 2)}, {}, 0, 2},
        {"late: at once, and counted", {Note(7ms, 1), Note(8ms + 200us, 2)}, {{0, 1}, {10, 2}}, 1, 0},
        {"stamps going backwards keep the order sent",
         {Note(8ms + 600us, 1), Note(8ms + 200us, 2)}, {{30, 1}, {30, 2}}, 0, 0},
        {"late behind an on-time one: not before it",
         {Note(8ms + 600us, 1), Note(1ms, 2)}, {{30, 1}, {30, 2}}, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devices::MessageQueue<8> queue;
        for (const auto& m : c.sent)
            ASSERT_TRUE(queue.Push(m));
        devices::DeliveryCounters counters;
        std::vector<Placed> placed;
        devices::PlaceMessages(queue, block, 2ms, counters,
                                [&](int offset, const TimedMessage& m) { placed.push_back({offset, m.bytes[1]}); });
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(counters.Read().late, c.late);
        EXPECT_EQ(counters.Read().delivered, c.placed.size());
        std::size_t left = 0;
        for (; queue.Front(); queue.Pop())
            ++left;
        EXPECT_EQ(left, c.leftQueued);
    }
}

TEST(PlaceMessages, LatenessIsMeasuredAndAFullQueueRefuses)
{
    devices::MessageQueue<2> queue;
    EXPECT_TRUE(queue.Push(Note(5ms, 1)));
    EXPECT_TRUE(queue.Push(Note(6500us, 2)));
    EXPECT_FALSE(queue.Push(Note(7ms, 3)));
    devices::DeliveryCounters counters;
    devices::PlaceMessages(queue, {10ms, 20'000.0, 64}, 2ms, counters, [](int, const TimedMessage&) {});
    const auto counts = counters.Read();
    EXPECT_EQ(counts.late, 2u);
    EXPECT_EQ(counts.worstLateness, 3ms);
    EXPECT_TRUE(queue.Empty());
}

TimedMessage Off(Nanos due, uint8_t key) { return {due, {0x80, key, 127}, 3}; }

// Every message a queue gives up to `until`, a block of 64 frames of 20 us
// at a time, with room for `room` messages per block; latency 0.
std::vector<std::pair<uint8_t, uint8_t>> TakeAll(devices::RevocableQueue<16>& queue, Nanos until, int room = 64)
{
    std::vector<std::pair<uint8_t, uint8_t>> got;
    devices::DeliveryCounters counters;
    for (Nanos start{0}; start < until; start += 1280us) {
        int left = room;
        devices::PlaceQueued(queue, {start, 20'000.0, 64}, 0ms, counters, [&](int, const TimedMessage& m) {
            if (left == 0)
                return false;
            --left;
            got.emplace_back(m.bytes[0], m.bytes[1]);
            return true;
        });
    }
    return got;
}

TEST(RevocableQueue, TakesEarliestFirstAndGivesUpWhatIsRevokedInTime)
{
    devices::RevocableQueue<16> queue;
    devices::DeliveryCounters counters;
    // Sent ahead out of order: the next note's messages, then one for now.
    const uint64_t later = queue.Push(Note(5ms, 2), counters, true);
    const uint64_t off = queue.Push(Off(5ms, 1), counters, true);
    const uint64_t now = queue.Push(Note(1ms, 3), counters);
    ASSERT_NE(later, 0u);
    ASSERT_NE(off, 0u);
    ASSERT_NE(now, 0u);
    EXPECT_EQ(TakeAll(queue, 2ms), (std::vector<std::pair<uint8_t, uint8_t>>{{0x90, 3}}));
    EXPECT_FALSE(queue.Revoke(now)) << "delivered already";
    EXPECT_TRUE(queue.Revoke(later));
    EXPECT_FALSE(queue.Revoke(later)) << "only once";
    // Equal moments in the order sent; the revoked one never comes.
    EXPECT_EQ(TakeAll(queue, 10ms), (std::vector<std::pair<uint8_t, uint8_t>>{{0x80, 1}}));
    EXPECT_FALSE(queue.Revoke(off));
    EXPECT_TRUE(queue.Idle());
    EXPECT_EQ(counters.Read().dropped, 0u);
}

TEST(RevocableQueue, AFullQueueRefusesWholeNotesAndABacklogIsSpreadOverBlocks)
{
    // Nobody takes from the queue (the server has stalled) while notes keep
    // coming: 16 slots, 2 of them held for note-offs.
    devices::RevocableQueue<16> queue;
    devices::DeliveryCounters counters;
    int taken = 0, refusedOns = 0;
    for (uint8_t key = 1; key <= 12; ++key) {
        const Nanos at = 1ms * key;
        const bool on = queue.Push(Note(at, key), counters) != 0;
        const bool off = queue.Push(Off(at + 500us, key), counters) != 0;
        SCOPED_TRACE(int(key));
        EXPECT_EQ(on, off) << "a note goes whole or not at all";
        taken += on;
        refusedOns += !on;
    }
    EXPECT_EQ(taken, 7); // until only the reserve is left
    EXPECT_EQ(counters.Read().dropped, 2u * refusedOns);
    // The backlog, all of it late, comes two messages a block, in order.
    const auto got = TakeAll(queue, 40ms, 2);
    ASSERT_EQ(got.size(), 14u);
    for (std::size_t i = 0; i < got.size(); i += 2) {
        EXPECT_EQ(got[i].first, 0x90);
        EXPECT_EQ(got[i + 1], std::make_pair(uint8_t{0x80}, got[i].second));
    }
    EXPECT_TRUE(queue.Idle());
}

// A playback hands each note over ahead, and sends for now at its moment
// what was refused; whether the hand-over was tried depends on how late its
// loop runs. However often a note is tried, it is refused whole, counted
// once, and a later note of its key goes whole again.
TEST(RevocableQueue, ANoteTriedAheadAndAgainForNowIsRefusedWholeAndCountedOnce)
{
    struct Try {
        bool noteOn, ahead;
    };
    struct Case {
        const char* name;
        std::vector<Try> tries;
    };
    const Case cases[] = {
        {"both handed over first", {{true, true}, {true, false}, {false, true}, {false, false}}},
        {"only the note-off handed over first", {{true, false}, {false, true}, {false, false}}},
        {"only the note-on handed over first", {{true, true}, {true, false}, {false, false}}},
        {"the note-off handed over before the note-on is tried again",
         {{true, true}, {false, true}, {true, false}, {false, false}}},
        {"neither handed over first", {{true, false}, {false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        devices::RevocableQueue<16> queue;
        devices::DeliveryCounters counters;
        // Stalled: full but for the reserve.
        for (uint8_t key = 1; key <= 7; ++key) {
            ASSERT_NE(queue.Push(Note(1ms * key, key), counters), 0u);
            ASSERT_NE(queue.Push(Off(1ms * key + 500us, key), counters), 0u);
        }
        const uint8_t key = 40;
        for (const Try& t : c.tries)
            EXPECT_EQ(queue.Push(t.noteOn ? Note(10ms, key) : Off(11ms, key), counters, t.ahead), 0u)
                << (t.noteOn ? "note-on" : "note-off") << (t.ahead ? " ahead" : " for now");
        EXPECT_EQ(counters.Read().dropped, 2u) << "the note, once";
        EXPECT_EQ(TakeAll(queue, 20ms).size(), 14u);
        // The stall is over: the next note of that key goes whole.
        EXPECT_NE(queue.Push(Note(30ms, key), counters), 0u);
        EXPECT_NE(queue.Push(Off(31ms, key), counters), 0u);
        EXPECT_EQ(TakeAll(queue, 40ms), (std::vector<std::pair<uint8_t, uint8_t>>{{0x90, key}, {0x80, key}}));
        EXPECT_EQ(counters.Read().dropped, 2u);
    }
}

// A driver that asks for 64-frame blocks at 48 kHz, woken late by `jitter[i]`.
std::vector<Nanos> Requests(Nanos origin, const std::vector<Nanos>& jitter, double ppm = 0)
{
    std::vector<Nanos> at;
    for (std::size_t i = 0; i < jitter.size(); ++i)
        at.push_back(origin + Nanos(int64_t(double(i) * 64 * 1e9 / 48000 * (1 + ppm * 1e-6))) + jitter[i]);
    return at;
}

TEST(StreamClock, FramesStandForTheEarliestRequestsNotTheLateOnes)
{
    devices::StreamClock clock(48000);
    const std::vector<Nanos> jitter{300us, 0us, 900us, 50us, 0us, 1200us, 20us, 700us};
    const auto at = Requests(1s, jitter);
    Nanos last{0};
    for (std::size_t i = 0; i < at.size(); ++i)
        last = clock.BlockStart(at[i], int64_t(i) * 64, 64);
    // From the first on-time request on, every block stands at its ideal moment.
    EXPECT_NEAR(double((last - (1s + Nanos(int64_t(7 * 64 * 1e9 / 48000)))).count()), 0, 2000);
}

TEST(StreamClock, FollowsASoundCardThatRunsSlowAndStartsAfreshAfterLostTime)
{
    devices::StreamClock clock(48000);
    // 100 ppm slow for 30 s of stream: its frames fall 3 ms behind the ideal.
    const std::size_t blocks = 30 * 750;
    const auto at = Requests(0s, std::vector<Nanos>(blocks, 0us), 100);
    Nanos last{0};
    for (std::size_t i = 0; i < blocks; ++i)
        last = clock.BlockStart(at[i], int64_t(i) * 64, 64);
    EXPECT_NEAR(double((last - at.back()).count()), 0, 50'000) << "within 50 us of the card";

    // An overrun: 40 ms of stream lost, then regular requests again.
    int64_t frame = int64_t(blocks) * 64;
    const Nanos resume = at.back() + 40ms;
    for (int i = 0; i < 32; ++i, frame += 64)
        last = clock.BlockStart(resume + Nanos(int64_t(i * 64 * 1e9 / 48000)), frame, 64);
    EXPECT_NEAR(double((last - (resume + Nanos(int64_t(31 * 64 * 1e9 / 48000)))).count()), 0, 50'000);
}

TEST(AlsaSequencer, NamesCarryTheAddressThatOpensThem)
{
    EXPECT_EQ(devices::detail::AlsaPortName("Midi Through", "Midi Through Port-0", 14, 0),
              "Midi Through:Midi Through Port-0 14:0");
    struct Case {
        const char* name;
        std::optional<std::pair<int, int>> address;
    };
    const Case cases[] = {
        {"Midi Through:Midi Through Port-0 14:0", std::make_pair(14, 0)},
        {"FLUID Synth (1234):Synth input port (1234:0) 128:0", std::make_pair(128, 0)},
        {"rsd-dump:input", std::nullopt},
        {"no address 14:", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(devices::detail::AlsaAddressOf(c.name), c.address);
    }
}

TEST(AlsaSequencer, ShortMessagesBecomeTheirEvents)
{
    struct Case {
        const char* name;
        TimedMessage m;
        bool encoded;
        snd_seq_event_type_t type;
        int channel, param1, param2; // note/velocity, control/value, or -, value
    };
    const Case cases[] = {
        {"note-on", {0ns, {0x93, 60, 100}, 3}, true, SND_SEQ_EVENT_NOTEON, 3, 60, 100},
        {"note-off", {0ns, {0x80, 60, 127}, 3}, true, SND_SEQ_EVENT_NOTEOFF, 0, 60, 127},
        {"program change", {0ns, {0xC5, 19, 0}, 2}, true, SND_SEQ_EVENT_PGMCHANGE, 5, -1, 19},
        {"control change", {0ns, {0xB0, 7, 90}, 3}, true, SND_SEQ_EVENT_CONTROLLER, 0, 7, 90},
        {"a data byte with bit 7 set", {0ns, {0x90, 0x80, 100}, 3}, false, SND_SEQ_EVENT_NONE, 0, 0, 0},
        {"a data byte alone", {0ns, {0x3C, 0, 0}, 1}, false, SND_SEQ_EVENT_NONE, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        snd_seq_event_t event{};
        ASSERT_EQ(devices::detail::EncodeAlsaEvent(c.m, event), c.encoded);
        if (!c.encoded)
            continue;
        EXPECT_EQ(event.type, c.type);
        EXPECT_EQ(event.dest.client, SND_SEQ_ADDRESS_SUBSCRIBERS);
        if (c.type == SND_SEQ_EVENT_NOTEON || c.type == SND_SEQ_EVENT_NOTEOFF) {
            EXPECT_EQ(event.data.note.channel, c.channel);
            EXPECT_EQ(event.data.note.note, c.param1);
            EXPECT_EQ(event.data.note.velocity, c.param2);
        } else {
            EXPECT_EQ(event.data.control.channel, c.channel);
            if (c.param1 >= 0) {
                EXPECT_EQ(int(event.data.control.param), c.param1);
            }
            EXPECT_EQ(event.data.control.value, c.param2);
        }
    }
}

TEST(AlsaSequencer, MessagesAreScheduledAtStampPlusLatencyOnTheQueuesTime)
{
    using devices::detail::ScheduleOnQueue;
    // The queue started at t = 100 s; now is 101 s; latency 3 ms.
    struct Case {
        const char* name;
        Nanos due, previous;
        Nanos at, lateness;
    };
    const Case cases[] = {
        {"due now", 101s, 0s, 1s + 3ms, 0s},
        {"due later", 101s + 40ms, 0s, 1s + 43ms, 0s},
        {"not before the port's previous message", 101s, 1s + 10ms, 1s + 10ms, 0s},
        // Queued at its passed moment, not sent directly past what may still
        // wait on the queue.
        {"passed: at its moment, with its lateness", 100s + 900ms, 0s, 903ms, 97ms},
        {"passed: behind the port's previous message", 100s + 900ms, 950ms, 950ms, 50ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto slot = ScheduleOnQueue(c.due, 3ms, 100s, 101s, c.previous);
        EXPECT_EQ(slot.at, c.at);
        EXPECT_EQ(slot.lateness, c.lateness);
    }
}

} // namespace
