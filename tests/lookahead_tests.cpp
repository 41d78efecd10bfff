// Notes handed to the device ahead of their moments: every kind of edit a
// handler or a caller makes while a playback runs gives the same messages
// at the same stamps, and the same events at the same moments, as a
// playback that sends each message at its tick; what was handed over and
// then no longer holds is taken back, and no note is left sounding.

#include "ClockModes.h"
#include "Fixtures.h"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

using namespace testing_support;

namespace {

using Lines = std::vector<std::string>;

long long Ms(platform::Nanos t) { return std::chrono::duration_cast<std::chrono::milliseconds>(t).count(); }

std::string Hex(const Bytes& bytes)
{
    std::string out;
    for (uint8_t b : bytes) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%s%02X", out.empty() ? "" : " ", b);
        out += buf;
    }
    return out;
}

// A playback of four notes (pitches 60..63 sounding as notes 59..62, 100,
// 120, 140 and 160 ms: ticks at 100, 220, 360 and 520) on the late clock,
// with one edit.
struct Sandbox {
    std::unique_ptr<TMidiArray> m;
    Lines events;
    std::function<platform::Nanos()> scheduled;
    void Log(const std::string& e) { events.push_back(std::to_string(Ms(scheduled())) + " " + e); }
};

struct Edit {
    const char* name;
    std::function<void(Sandbox&)> setup = {}; // handlers, before Play
    long long at = -1;                        // ms after Play: `act` runs then, from outside
    std::function<void(Sandbox&)> act = {};
};

struct Outcome {
    Lines received[2]; // per device, in the order of their stamps: "<ms> <bytes>"
    Lines events;
    Lines queued;  // what was handed over ahead (taken back or not)
    Lines revoked; // what of it was taken back
    int hanging = 0;
};

int Hanging(const std::vector<platform::RecordedMidi>& messages)
{
    std::map<std::pair<int, int>, int> sounding;
    for (const auto& m : messages) {
        const std::pair<int, int> key{m.bytes[0] & 0x0F, m.bytes[1]};
        if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0)
            ++sounding[key];
        else if ((m.bytes[0] & 0xF0) == 0x80 && sounding[key] > 0)
            --sounding[key];
    }
    int count = 0;
    for (const auto& [key, n] : sounding)
        count += n;
    return count;
}

// `ahead`: the devices take messages ahead and deliver each `latency`
// after its stamp (more than the clock is late, unless told otherwise).
Outcome PlayWith(const Edit& edit, bool ahead, platform::Nanos latency = 10ms)
{
    platform::VirtualClock clock;
    UseClockMode(clock, ClockMode::kLate);
    platform::RecordingMidiDevices devices{2};
    if (ahead)
        for (int d = 0; d < 2; ++d)
            devices.Device(d).QueueAhead(latency);
    std::vector<std::string> reported;
    const platform::ClockService::Scope clockScope{clock};
    const platform::MidiDeviceService::Scope devicesScope{devices};
    platform::FunctionErrorReport report{[&](const std::string& e) { reported.push_back(e); }};
    const platform::ErrorReportService::Scope reportScope{report};

    clock.Advance(1s);
    const platform::Nanos origin = clock.Now();
    Sandbox s;
    s.scheduled = [&] { return clock.Scheduled() - origin; };
    s.m = std::make_unique<TMidiArray>(nullptr);
    TMidiArray& m = *s.m;
    m.Lookahead = ahead ? 40 : 0;
    m.OpenDevice(0);
    m.Clear();
    for (int32_t i = 0; i < 4; ++i)
        m.AddNote(60 + i, 100 + 20 * i, 100);
    m.OnPhraseStart = [&](TObject*) { s.Log("OnPhraseStart"); };
    m.OnPhraseStop = [&](TObject*) { s.Log("OnPhraseStop"); };
    m.OnNoteStop = [&](TObject*) { s.Log("OnNoteStop"); };
    m.OnNoteStart = [&](TObject*, int32_t pitch, int32_t counter, bool&) {
        s.Log("OnNoteStart " + std::to_string(pitch) + " " + std::to_string(counter));
    };
    if (edit.setup)
        edit.setup(s);
    m.Play(0, 100, 1, 127);
    if (edit.act) {
        clock.AdvanceTo(origin + std::chrono::milliseconds(edit.at));
        edit.act(s);
    }
    EXPECT_TRUE(clock.RunUntilIdle());
    s.m.reset();
    EXPECT_EQ(clock.Armed(), 0u);
    EXPECT_TRUE(reported.empty());

    Outcome out;
    out.events = s.events;
    const auto line = [&](const platform::RecordedMidi& r) { return std::to_string(Ms(r.stamp - origin)) + " " + Hex(r.bytes); };
    for (int d = 0; d < 2; ++d) {
        auto got = devices.Device(d).Messages();
        std::stable_sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.stamp < b.stamp; });
        for (const auto& r : got) {
            out.received[d].push_back(line(r));
            if (r.ticket != 0)
                out.queued.push_back(line(r));
        }
        for (const auto& r : devices.Device(d).Revoked()) {
            out.queued.push_back(line(r));
            out.revoked.push_back(line(r));
        }
        out.hanging += Hanging(got);
    }
    std::sort(out.queued.begin(), out.queued.end());
    return out;
}

// The edits, one of each kind, each at a moment a message of the next tick
// has already been handed over (210 ms: the tick at 220 is 10 ms away) or
// from inside a handler.
const std::vector<Edit>& Edits()
{
    static const std::vector<Edit> edits = {
        {"nothing changes", {}},
        {"Stop from outside", {}, 210, [](Sandbox& s) { s.m->Stop(); }},
        {"Stop in OnNoteStop",
         [](Sandbox& s) {
             s.m->OnNoteStop = [&s](TObject*) {
                 s.Log("OnNoteStop");
                 s.m->Stop();
             };
         }},
        {"CarryOnPlaying cleared in OnNoteStart of note 1",
         [](Sandbox& s) {
             s.m->OnNoteStart = [&s](TObject*, int32_t pitch, int32_t counter, bool& carryOn) {
                 s.Log("OnNoteStart " + std::to_string(pitch) + " " + std::to_string(counter));
                 if (counter == 1)
                     carryOn = false;
             };
         }},
        {"Playing cleared by hand from outside", {}, 210, [](Sandbox& s) { s.m->Playing = false; }},
        {"a new channel from outside", {}, 210, [](Sandbox& s) { s.m->SetChannel(5); }},
        {"a new device from outside", {}, 210, [](Sandbox& s) { s.m->OpenDevice(1); }},
        {"a new device in OnNoteStart of note 1",
         [](Sandbox& s) {
             s.m->OnNoteStart = [&s](TObject*, int32_t pitch, int32_t counter, bool&) {
                 s.Log("OnNoteStart " + std::to_string(pitch) + " " + std::to_string(counter));
                 if (counter == 1)
                     s.m->OpenDevice(1);
             };
         }},
        {"the phrase cut short from outside (SetHigh)", {}, 210, [](Sandbox& s) { s.m->SetHigh(1); }},
        {"HighIndex written by hand from outside", {}, 210, [](Sandbox& s) { s.m->HighIndex = 1; }},
        {"a direct NoteOff of the next note from outside", {}, 210, [](Sandbox& s) { s.m->NoteOff(62); }},
        {"a direct NoteOn in OnNoteStop",
         [](Sandbox& s) {
             s.m->OnNoteStop = [&s](TObject*) {
                 s.Log("OnNoteStop");
                 if (s.events.size() < 8)
                     s.m->NoteOn(50, 90);
             };
         }},
        {"the component destroyed from outside", {}, 210, [](Sandbox& s) { s.m.reset(); }},
        {"the component destroyed in OnNoteStop",
         [](Sandbox& s) {
             s.m->OnNoteStop = [&s](TObject*) {
                 s.Log("OnNoteStop");
                 s.m.reset();
             };
         }},
    };
    return edits;
}

TEST(Lookahead, EveryEditGivesTheMessagesAndEventsOfAPlaybackWithoutIt)
{
    for (const Edit& edit : Edits()) {
        SCOPED_TRACE(edit.name);
        const Outcome plain = PlayWith(edit, false);
        const Outcome ahead = PlayWith(edit, true);
        EXPECT_EQ(ahead.received[0], plain.received[0]);
        EXPECT_EQ(ahead.received[1], plain.received[1]);
        EXPECT_EQ(ahead.events, plain.events);
        EXPECT_TRUE(plain.queued.empty());
        EXPECT_FALSE(ahead.queued.empty()) << "nothing was handed over ahead";
        EXPECT_EQ(ahead.hanging, 0);
    }
}

// Ticks at 100, 220, 360, 520 ms; each edit at 210 ms comes after the tick
// at 220 was handed over, or inside a handler at a tick. "<ms> <bytes>".
TEST(Lookahead, WhatIsQueuedRevokedAndReceivedForEachKindOfEdit)
{
    struct Case {
        const char* name;
        Lines queued, revoked, received0, received1;
    };
    const Lines whole{"0 90 3B 64",  "100 80 3B 7F", "100 90 3C 64", "220 80 3C 7F",
                      "220 90 3D 64", "360 80 3D 7F", "360 90 3E 64", "520 80 3E 7F"};
    const Lines wholeAhead(whole.begin() + 1, whole.end());
    const Lines toNote1{"0 90 3B 64", "100 80 3B 7F", "100 90 3C 64", "220 80 3C 7F"};
    const Lines aheadTo2{"100 80 3B 7F", "100 90 3C 64", "220 80 3C 7F", "220 90 3D 64"};
    const std::vector<Case> cases = {
        {"nothing changes", wholeAhead, {}, whole, {}},
        {"Stop from outside", aheadTo2, {"220 90 3D 64"}, toNote1, {}},
        {"Stop in OnNoteStop", {"100 80 3B 7F", "100 90 3C 64"}, {"100 90 3C 64"}, {"0 90 3B 64", "100 80 3B 7F"}, {}},
        {"CarryOnPlaying cleared in OnNoteStart of note 1", {"100 80 3B 7F", "100 90 3C 64", "220 80 3C 7F"}, {},
         toNote1, {}},
        {"the phrase cut short from outside (SetHigh)", aheadTo2, {"220 90 3D 64"}, toNote1, {}},
        {"HighIndex written by hand from outside", aheadTo2, {"220 90 3D 64"}, toNote1, {}},
        // The note-off goes to the new device, the old one ends its note at
        // once; the next note-ons go to the closed handle, as before.
        {"a new device from outside",
         {"100 80 3B 7F", "100 90 3C 64", "220 80 3C 7F", "220 80 3C 7F", "220 90 3D 64", "360 80 3D 7F",
          "520 80 3E 7F"},
         {"220 80 3C 7F", "220 90 3D 64"},
         {"0 90 3B 64", "100 80 3B 7F", "100 90 3C 64", "210 80 3C 7F"},
         {"220 80 3C 7F", "360 80 3D 7F", "520 80 3E 7F"}},
        // A direct message in a handler comes before what the tick sends.
        {"a direct NoteOn in OnNoteStop", wholeAhead, {"100 90 3C 64", "220 90 3D 64"},
         {"0 90 3B 64", "100 80 3B 7F", "101 90 31 5A", "101 90 3C 64", "220 80 3C 7F", "221 90 31 5A", "221 90 3D 64",
          "360 80 3D 7F", "360 90 3E 64", "520 80 3E 7F", "521 80 31 7F", "521 80 31 7F"},
         {}},
        {"a direct NoteOff of the next note from outside", wholeAhead, {},
         {"0 90 3B 64", "100 80 3B 7F", "100 90 3C 64", "210 80 3D 7F", "220 80 3C 7F", "220 90 3D 64",
          "360 80 3D 7F", "360 90 3E 64", "520 80 3E 7F"},
         {}},
        {"the component destroyed from outside", aheadTo2, {"220 80 3C 7F", "220 90 3D 64"},
         {"0 90 3B 64", "100 80 3B 7F", "100 90 3C 64", "210 80 3C 7F"}, {}},
        {"the component destroyed in OnNoteStop", {"100 80 3B 7F", "100 90 3C 64"}, {"100 90 3C 64"},
         {"0 90 3B 64", "100 80 3B 7F"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto it = std::find_if(Edits().begin(), Edits().end(),
                                     [&](const Edit& e) { return std::string(e.name) == c.name; });
        ASSERT_NE(it, Edits().end());
        const Outcome out = PlayWith(*it, true);
        EXPECT_EQ(out.queued, c.queued);
        EXPECT_EQ(out.revoked, c.revoked);
        EXPECT_EQ(out.received[0], c.received0);
        EXPECT_EQ(out.received[1], c.received1);
    }
}

// A device that delivered a message handed over ahead cannot take it back:
// a note-on delivered and then no longer wanted is ended at once.
TEST(Lookahead, ANoteOnDeliveredBeforeItWasTakenBackGetsItsNoteOff)
{
    // No latency: the tick, 1 ms late, finds its messages delivered.
    const auto it = std::find_if(Edits().begin(), Edits().end(),
                                 [&](const Edit& e) { return std::string(e.name) == "Stop in OnNoteStop"; });
    const Outcome out = PlayWith(*it, true, 0ms);
    EXPECT_TRUE(out.revoked.empty());
    EXPECT_EQ(out.received[0], (Lines{"0 90 3B 64", "100 80 3B 7F", "100 90 3C 64", "101 80 3C 7F"}));
    EXPECT_EQ(out.hanging, 0);
}

} // namespace
