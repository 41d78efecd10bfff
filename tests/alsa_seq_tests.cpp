// System MIDI ports on a real ALSA sequencer, received by a client of the
// test's own. Where the machine's kernel has no sequencer, CTest runs this
// program in a small virtual machine whose kernel has one (tests/guest);
// run directly on such a machine, it is skipped.

#include "AlsaReceiver.h"
#include "Fixtures.h"

#include "devices/AlsaSeqEvents.h"
#include "devices/MidiAlsaSeq.h"
#include "devices/MidiSystemDevices.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <map>
#include <thread>

using namespace testing_support;

namespace {

// Polls `done` until it holds or `seconds` pass.
template <typename Done>
bool WaitFor(Done done, int seconds = 10)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::vector<Bytes> BytesOf(const std::vector<AlsaReceiver::Event>& events)
{
    std::vector<Bytes> bytes;
    for (const auto& e : events)
        bytes.push_back(e.bytes);
    return bytes;
}

// Arrivals against the moments they were due, as an emulated machine keeps
// time under load: their spacing to within 10 ms (5 ms late seen with every
// core busy), the first to within 40 ms (the queue's time and the steady
// clock, each read through a system call, some 10 ms apart seen). Enough to
// tell a message at its moment from one at once, or without its latency; the
// moments themselves are the unit tests' (ScheduleOnQueue).
void ExpectArrivals(const std::vector<AlsaReceiver::Event>& events, const std::vector<platform::Nanos>& due)
{
    ASSERT_EQ(events.size(), due.size());
    EXPECT_NEAR(double(events[0].steadyNanos - due[0].count()), 0, 40e6);
    for (std::size_t i = 1; i < due.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(double(events[i].steadyNanos - events[0].steadyNanos), double((due[i] - due[0]).count()), 10e6);
    }
}

class AlsaPorts : public ::testing::Test {
protected:
    int argc = 0;
    QCoreApplication app{argc, nullptr};
    std::unique_ptr<AlsaReceiver> receiver;
    std::string name; // the receiver's port as the devices list it

    void SetUp() override
    {
        if (!devices::AlsaSequencerPresent())
            GTEST_SKIP() << "no ALSA sequencer here (/dev/snd/seq): tests/guest/run.sh runs this in one that has";
        receiver = std::make_unique<AlsaReceiver>("rsd-receiver");
        ASSERT_TRUE(receiver->Ok());
        name = devices::detail::AlsaPortName("rsd-receiver", "in", receiver->Client(), receiver->Port());
        const std::vector<std::string> listed = devices::AlsaSeqPortNames();
        ASSERT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
    }

    std::unique_ptr<platform::MidiPort> Open(platform::Nanos latency = devices::kDefaultPortLatency)
    {
        return devices::OpenAlsaSeqPort(name, latency);
    }
    static void Send(platform::MidiPort& port, const Bytes& bytes, platform::Nanos stamp)
    {
        port.Send(bytes.data(), bytes.size(), stamp);
    }
};

TEST_F(AlsaPorts, APortListedAmongTheDevicesReceivesExactlyTheBytesItIsSent)
{
    devices::MidiSystemDevices table{{{}, devices::SystemMidiApi::Alsa}};
    int32_t number = -1;
    for (const auto& d : table.List())
        if (d.name == name)
            number = d.number;
    ASSERT_GE(number, 1);
    auto port = table.Open(number);
    ASSERT_TRUE(port);
    const std::vector<Bytes> sent{
        {0xC3, 19},       {0x93, 60, 100}, {0x93, 60, 0},     {0x83, 64, 127},
        {0xB3, 7, 90},    {0xE3, 0, 64},   {0xD3, 33},        {0xA3, 60, 10},
    };
    for (const Bytes& m : sent)
        Send(*port, m, devices::SteadyNow());
    ASSERT_TRUE(WaitFor([&] { return receiver->Count() >= sent.size(); }));
    EXPECT_EQ(BytesOf(receiver->Events()), sent);
}

TEST_F(AlsaPorts, EachMessageArrivesAtItsStampPlusTheLatency)
{
    auto port = Open(150ms);
    ASSERT_TRUE(port);
    // Sent together, due 0, 25 and 60 ms from now: they arrive that far
    // apart, each 150 ms after its stamp; one due 100 ms ago comes at once,
    // behind them (never before a message sent before it).
    const platform::Nanos now = devices::SteadyNow();
    const std::vector<platform::Nanos> due{now, now + 25ms, now + 60ms};
    for (std::size_t i = 0; i < due.size(); ++i)
        Send(*port, {0x90, uint8_t(60 + i), 100}, due[i]);
    Send(*port, {0x80, 60, 127}, now - 100ms);
    ASSERT_TRUE(WaitFor([&] { return receiver->Count() >= 4; }));
    const auto events = receiver->Events();
    EXPECT_EQ(BytesOf(events), (std::vector<Bytes>{{0x90, 60, 100}, {0x90, 61, 100}, {0x90, 62, 100}, {0x80, 60, 127}}));
    ExpectArrivals({events.begin(), events.begin() + 3}, {due[0] + 150ms, due[1] + 150ms, due[2] + 150ms});
    EXPECT_GE(events[3].steadyNanos, events[2].steadyNanos);
}

// The kernel delivers at its timer's ticks: a message whose moment has just
// passed may still wait on the queue when the next one, already late, is
// sent. That one comes behind it, never before (seen once under load:
// messages sent for now arrived out of order). Each pair here: a
// note-on due a fraction of a tick from now, then, once that moment has
// passed, its note-off, late.
TEST_F(AlsaPorts, AMessageSentLateNeverOvertakesOneSentBeforeIt)
{
    auto port = Open();
    ASSERT_TRUE(port);
    std::vector<Bytes> sent;
    for (int i = 0; i < 50; ++i) {
        const platform::Nanos due = devices::SteadyNow() - devices::kDefaultPortLatency + 200us;
        sent.push_back({0x90, uint8_t(30 + i), 100});
        Send(*port, sent.back(), due);
        const platform::Nanos passed = due + devices::kDefaultPortLatency + (i % 5) * 100us;
        while (devices::SteadyNow() < passed) {
        }
        sent.push_back({0x80, uint8_t(30 + i), 64});
        Send(*port, sent.back(), due - 50ms);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(WaitFor([&] { return receiver->Count() >= sent.size(); }));
    EXPECT_EQ(BytesOf(receiver->Events()), sent);
}

TEST_F(AlsaPorts, WhatIsHandedOverAheadArrivesAtItsMomentUnlessTakenBackInTime)
{
    auto port = Open();
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->QueuesAhead());
    const platform::Nanos start = devices::SteadyNow() + 400ms;
    std::vector<uint64_t> tickets;
    for (int i = 0; i < 10; ++i) {
        const Bytes on{0x90, uint8_t(60 + i), 100};
        tickets.push_back(port->SendAhead(on.data(), 3, start + i * 20ms));
        ASSERT_NE(tickets.back(), 0u) << i;
    }
    const Bytes now{0x90, 40, 100};
    EXPECT_EQ(port->SendAhead(now.data(), 3, devices::SteadyNow() - 10ms), 0u)
        << "one whose moment is here cannot be taken back: it is not handed over";
    // Every second one taken back, in another order than they were sent.
    for (int i : {9, 1, 5, 3, 7})
        EXPECT_TRUE(port->Revoke(tickets[std::size_t(i)])) << i;
    ASSERT_TRUE(WaitFor([&] { return receiver->Count() >= 5; }));
    std::this_thread::sleep_for(300ms); // nothing more comes
    const auto events = receiver->Events();
    std::vector<Bytes> kept;
    std::vector<platform::Nanos> due;
    for (int k = 0; k < 10; k += 2) {
        kept.push_back({0x90, uint8_t(60 + k), 100});
        due.push_back(start + k * 20ms + devices::kDefaultPortLatency);
    }
    EXPECT_EQ(BytesOf(events), kept);
    ExpectArrivals(events, due);
    EXPECT_FALSE(port->Revoke(tickets[0])) << "delivered: it cannot be taken back";
    EXPECT_FALSE(port->Revoke(tickets[1])) << "taken back once: not again";
}

TEST_F(AlsaPorts, APlaybackStoppedOrMovedLeavesNoNoteSounding)
{
    // Notes shorter than the lookahead, so that each is handed over before
    // the one before it has ended: Stop and a new channel must take back what
    // no longer holds.
    struct Case {
        const char* name;
        std::function<void(TMidiArray&)> change;
    };
    const Case cases[] = {
        {"stopped", [](TMidiArray& m) { m.Stop(); }},
        {"a new channel", [](TMidiArray& m) { m.SetChannel(5); }},
    };
    devices::MidiSystemDevices table{{{}, devices::SystemMidiApi::Alsa}};
    platform::MidiDeviceService::Scope scope(table);
    int32_t number = -1;
    for (const auto& d : table.List())
        if (d.name == name)
            number = d.number;
    ASSERT_GE(number, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = receiver->Count();
        {
            QObject timers; // this case's, gone with it
            TMidiArray phrase(nullptr);
            phrase.OpenDevice(number);
            phrase.Clear();
            for (int i = 0; i < 40; ++i)
                phrase.AddNote(61 + i % 12, 20, 100);
            phrase.OnPhraseStop = [](TObject*) { QCoreApplication::quit(); };
            // The change comes midway through the 15th note, when the next
            // ones have been handed over, wherever the clock is by then. At a
            // fixed moment (300 ms after Play) it found only 2 or 3 notes
            // played in a guest that its loaded host held up at the start:
            // the overdue ticks make up their lateness 5 ms apart, and the
            // change was overdue with them.
            phrase.OnNoteStart = [&](TObject*, int32_t, int32_t counter, bool&) {
                if (counter != 14)
                    return;
                QTimer::singleShot(10, &timers, [&] {
                    c.change(phrase);
                    QTimer::singleShot(1200, &timers, [] { QCoreApplication::quit(); });
                });
            };
            QTimer::singleShot(20000, &timers, [] { QCoreApplication::quit(); }); // never got to the change
            phrase.Play(0, 100, 1, 127);
            QCoreApplication::exec();
            phrase.Stop();
        }
        std::this_thread::sleep_for(200ms);
        const auto all = receiver->Events();
        const std::vector<AlsaReceiver::Event> events(all.begin() + std::ptrdiff_t(before), all.end());
        ASSERT_GT(events.size(), 10u);
        // Every note-on is followed by its note-off before another of its
        // key and channel; none is left open, and none ends that never began.
        std::map<std::pair<int, int>, int> sounding;
        for (const auto& e : events) {
            const auto m = platform::ShortMessage{e.bytes[0], e.bytes.size() > 1 ? e.bytes[1] : uint8_t(0),
                                                  e.bytes.size() > 2 ? e.bytes[2] : uint8_t(0)};
            const std::pair<int, int> key{m.Channel(), m.data1};
            if (m.IsNoteOn()) {
                EXPECT_EQ(sounding[key]++, 0) << "note " << key.second << " began again while it sounded";
            } else if (m.IsNoteOff()) {
                EXPECT_EQ(sounding[key]--, 1) << "note " << key.second << " ended that was not sounding";
            }
        }
        for (const auto& [key, n] : sounding)
            EXPECT_EQ(n, 0) << "note " << key.second << " on channel " << key.first << " left sounding";
    }
}

} // namespace
