// A Standard MIDI File as a score: the events are read by the same cursor
// as the phrase import's (SmfEvents.h), then gathered per track and
// channel into notes in ticks, which are the file's own musical time.

#include "formats/MidiScore.h"

#include "formats/SmfEvents.h"
#include "score/Lines.h"
#include "score/Quantize.h"
#include "score/Voicing.h"
#include "theory/Meter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <new>
#include <optional>
#include <vector>

namespace formats {
namespace {

using score::Fraction;
using namespace smf;

// A note as the file gives it, in ticks.
struct RawNote {
    uint64_t on = 0, off = 0;
    uint8_t key = 0, velocity = 0;
};

struct Track {
    std::array<std::vector<RawNote>, 16> notes;
    std::array<std::optional<uint8_t>, 16> program;
    std::optional<std::string> name, instrument;
    uint64_t end = 0; // the tick of its last event
};

template <class T> struct At {
    uint64_t tick;
    T value;
};

// What the tracks say, in the order of their ticks (a tie to the earlier
// track).
struct Gathered {
    std::vector<Track> tracks;
    std::vector<At<uint32_t>> tempi; // microseconds a quarter
    std::vector<At<theory::TimeSignature>> meters;
    std::vector<At<score::KeyChange>> keys;
    int64_t notes = 0;
};

Gathered Gather(const std::string& described, std::span<const unsigned char> bytes, const Header& header,
                MidiScoreImport& report)
{
    Gathered g;
    g.tracks.resize(header.tracks.size());
    for (std::size_t t = 0; t < header.tracks.size(); ++t) {
        Track& track = g.tracks[t];
        // Where each key's sounding note stands in its channel's notes, +1.
        std::array<std::array<uint32_t, 128>, 16> open{};
        TrackCursor cursor(described, bytes.data(), header.tracks[t].begin, header.tracks[t].end, t);
        Event e;
        while (cursor.Next(e)) {
            if (e.kind == Event::Channel) {
                const unsigned type = e.status & 0xF0u, channel = e.status & 0x0Fu;
                std::vector<RawNote>& notes = track.notes[channel];
                uint32_t& sounding = open[channel][e.data1 & 0x7F];
                if (type == 0x90 && e.data2 > 0) {
                    if (sounding != 0) // struck again before its note-off: the first ends here
                        notes[sounding - 1].off = e.tick;
                    if (++g.notes > kMaxScoreNotes)
                        FailLoad(described, "it holds more than " + std::to_string(kMaxScoreNotes) +
                                                " notes, more than a score is read with");
                    notes.push_back({e.tick, e.tick, e.data1, e.data2});
                    sounding = static_cast<uint32_t>(notes.size());
                } else if (type == 0x80 || type == 0x90) {
                    if (sounding != 0)
                        notes[sounding - 1].off = e.tick;
                    sounding = 0;
                } else if (type == 0xC0) {
                    if (!track.program[channel])
                        track.program[channel] = e.data1;
                    else if (*track.program[channel] != e.data1)
                        ++report.programChanges;
                } else {
                    ++report.controllers;
                }
            } else if (e.kind == Event::Meta) {
                switch (e.data1) {
                case kMetaTempo:
                    if (const uint32_t us = BigEndian(e.data, 3); us > 0)
                        g.tempi.push_back({e.tick, us});
                    break;
                case kMetaTrackName:
                    if (!track.name)
                        track.name = std::string(reinterpret_cast<const char*>(e.data), e.length);
                    break;
                case kMetaInstrumentName: // LilyPond's name for a staff's track
                    if (!track.instrument)
                        track.instrument = std::string(reinterpret_cast<const char*>(e.data), e.length);
                    break;
                case kMetaTimeSignature:
                    if (e.length >= 2 && e.data[0] > 0 && e.data[1] <= 5)
                        g.meters.push_back({e.tick, theory::TimeSignature{e.data[0], 1 << e.data[1]}});
                    break;
                case kMetaKeySignature:
                    if (const auto fifths = static_cast<int8_t>(e.data[0]); e.length >= 2 && std::abs(fifths) <= 7)
                        g.keys.push_back({e.tick, score::KeyChange{0, fifths, e.data[1] != 0}});
                    break;
                default:
                    break;
                }
            }
        }
        track.end = cursor.Tick();
        for (std::size_t c = 0; c < 16; ++c)
            for (const uint32_t sounding : open[c])
                if (sounding != 0) {
                    track.notes[c][sounding - 1].off = track.end;
                    ++report.notesUnended;
                }
    }
    const auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort(g.tempi.begin(), g.tempi.end(), byTick);
    std::stable_sort(g.meters.begin(), g.meters.end(), byTick);
    std::stable_sort(g.keys.begin(), g.keys.end(), byTick);
    return g;
}

// Of changes at one tick the last holds, and one that changes nothing is none.
template <class T, class Same> void Thin(std::vector<At<T>>& changes, Same same)
{
    std::vector<At<T>> out;
    for (const At<T>& c : changes) {
        if (!out.empty() && out.back().tick == c.tick)
            out.pop_back();
        if (out.empty() || !same(out.back().value, c.value))
            out.push_back(c);
    }
    changes = std::move(out);
}

// Ticks as the score counts time: exactly, where the division gives a beat;
// through milliseconds and a beat found from the notes, in SMPTE time.
class TimeOf {
public:
    TimeOf(uint16_t division, const Gathered& g, MidiScoreImport& report)
    {
        if ((division & 0x8000) == 0) {
            perWhole_ = 4 * int64_t{division};
            return;
        }
        const int64_t fps = -static_cast<int8_t>(division >> 8), perFrame = division & 0xFF;
        msPerTick_ = fps == 29 ? 1001.0 / (30.0 * static_cast<double>(perFrame))
                               : 1000.0 / static_cast<double>(fps * perFrame);
        std::vector<int32_t> durations; // between onsets of each part
        for (const Track& t : g.tracks)
            for (const std::vector<RawNote>& notes : t.notes)
                for (std::size_t i = 1; i < notes.size() && durations.size() < 4096; ++i)
                    if (notes[i].on > notes[i - 1].on)
                        durations.push_back(static_cast<int32_t>(
                            std::min<double>(std::llround(Ms(notes[i].on) - Ms(notes[i - 1].on)), INT32_MAX)));
        beat_ = theory::ChooseExactBeat(durations);
        report.beatChosen = true;
    }
    bool Exact() const { return perWhole_ > 0; }
    double Beat() const { return beat_; } // ms a quarter, in SMPTE time
    Fraction Of(uint64_t tick) const { return Fraction(static_cast<int64_t>(tick), perWhole_); }
    double Position(uint64_t tick) const
    {
        return Exact() ? static_cast<double>(tick) / static_cast<double>(perWhole_) : Ms(tick) / (4 * beat_);
    }
    double Tolerance() const { return Exact() ? 1.0 / static_cast<double>(perWhole_) : 1.0 / (4 * beat_); }
    // On the grid notation programs write: a 64th, the 48th of a quarter
    // (triplet and sextuplet 32nds), a quintuplet or septuplet 32nd.
    bool Notated(uint64_t tick) const
    {
        if (!Exact())
            return false;
        const auto quarter = static_cast<uint64_t>(perWhole_ / 4);
        const uint64_t in = tick % quarter;
        return in * 48 % quarter == 0 || in * 40 % quarter == 0 || in * 28 % quarter == 0;
    }

private:
    double Ms(uint64_t tick) const { return static_cast<double>(tick) * msPerTick_; }
    int64_t perWhole_ = 0;
    double msPerTick_ = 0, beat_ = 0;
};

// The nearest point of `grid` to one moment, kept where it is notated.
Fraction PlaceOne(const score::Grid& grid, const TimeOf& time, uint64_t tick)
{
    if (time.Notated(tick))
        return time.Of(tick);
    const double position = time.Position(tick);
    return grid.Place(std::span<const double>(&position, 1)).front().at;
}

// The tempo map, metres (a pickup found where they mark one) and keys.
void Frame(score::Score& s, Gathered& g, const TimeOf& time, uint64_t firstOnset, MidiScoreImport& report)
{
    Thin(g.tempi, [](uint32_t a, uint32_t b) { return a == b; });
    if (g.tempi.empty() || g.tempi.front().tick > 0)
        g.tempi.insert(g.tempi.begin(), {0, kDefaultTempo});
    if (time.Exact()) {
        for (const At<uint32_t>& t : g.tempi)
            s.tempi.push_back({time.Of(t.tick), 60e6 / t.value});
    } else {
        s.tempi.push_back({0, 60000.0 / time.Beat()});
    }

    Thin(g.meters, [](theory::TimeSignature a, theory::TimeSignature b) { return a == b; });
    if (g.meters.empty() || g.meters.front().tick > 0)
        g.meters.insert(g.meters.begin(), {0, theory::TimeSignature{}});
    const auto whereIs = [&](uint64_t tick) {
        return time.Exact() ? time.Of(tick) : Fraction(std::llround(time.Position(tick) * 96), 96);
    };
    std::size_t next = 1;
    if (g.meters.size() > 1) {
        const Fraction bar = score::BarLengthOf(g.meters[0].value), change = whereIs(g.meters[1].tick);
        const Fraction after = score::BarLengthOf(g.meters[1].value);
        if (change == bar && bar < after) {
            // One short bar, then the metre: a pickup, as MuseScore writes one.
            s.pickup = bar;
            g.meters[1].tick = 0;
            next = 2;
            s.meters.push_back({0, g.meters[1].value});
        } else if (const Fraction off = change - bar * Fraction((change / bar).Floor()); off != 0) {
            // A change off the first metre's bar lines: they start after a
            // pickup of what is left over, as LilyPond writes one.
            s.pickup = off;
        }
    }
    if (s.meters.empty())
        s.meters.push_back({0, g.meters[0].value});
    Fraction origin = s.pickup, barLength = score::BarLengthOf(s.meters.back().signature);
    for (std::size_t i = next; i < g.meters.size(); ++i) {
        Fraction at = whereIs(g.meters[i].tick);
        const Fraction from = at < origin ? Fraction(0) : at - origin;
        Fraction bars = from / barLength;
        if (!bars.IsWhole()) {
            bars = Fraction(bars.Floor() + 1);
            ++report.metersMoved;
        }
        at = origin + barLength * bars;
        if (at <= s.meters.back().at) {
            s.meters.back().signature = g.meters[i].value; // two changes on one bar line: the later holds
        } else {
            s.meters.push_back({at, g.meters[i].value});
        }
        origin = at;
        barLength = score::BarLengthOf(g.meters[i].value);
    }
    // One metre throughout says nothing of a pickup; tempo changes that all
    // lie off its bar lines by the same amount (LilyPond's, after a
    // \partial) say one of that amount, as a change of metre would.
    if (g.meters.size() == 1 && s.pickup == 0 && s.tempi.size() > 1) {
        const Fraction bar = score::BarLengthOf(s.meters.front().signature);
        std::optional<Fraction> off;
        for (std::size_t i = 1; i < s.tempi.size() && off != Fraction(0); ++i) {
            const Fraction at = s.tempi[i].at, left = at - bar * Fraction((at / bar).Floor());
            off = !off || *off == left ? left : Fraction(0);
        }
        if (off)
            s.pickup = *off;
    }
    // The first metre shorter than the pickup would leave no pickup bar.
    if (s.pickup >= score::BarLengthOf(s.meters.front().signature))
        s.pickup = 0;

    Thin(g.keys, [](const score::KeyChange& a, const score::KeyChange& b) {
        return a.fifths == b.fifths && a.minor == b.minor;
    });
    for (At<score::KeyChange>& k : g.keys) {
        k.value.at = k.tick <= firstOnset ? Fraction(0) : PlaceOne(score::Grid(s, time.Tolerance()), time, k.tick);
        if (!s.keys.empty() && s.keys.back().at == k.value.at)
            s.keys.pop_back();
        s.keys.push_back(k.value);
    }
    if (!s.keys.empty() && s.keys.front().at != 0)
        s.keys.insert(s.keys.begin(), score::KeyChange{});
}

// The length of the UTF-8 sequence at `i`, or 0 where none starts there.
std::size_t SequenceAt(const std::string& bytes, std::size_t i)
{
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > bytes.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(bytes[i + k]) >> 6) != 2)
            return 0;
    return length;
}

// Valid UTF-8 as it is; anything else read as Latin-1, as older files are.
std::string Utf8(const std::string& bytes)
{
    for (std::size_t i = 0, n = 0; i < bytes.size(); i += n)
        if ((n = SequenceAt(bytes, i)) == 0) {
            std::string out;
            for (const char b : bytes) {
                const auto c = static_cast<unsigned char>(b);
                if (c < 0x80) {
                    out += b;
                } else {
                    out += static_cast<char>(0xC0 | c >> 6);
                    out += static_cast<char>(0x80 | (c & 0x3F));
                }
            }
            return out;
        }
    return bytes;
}

// The notes of one track and channel as the voices of a part.
std::vector<score::Voice> Voices(std::vector<RawNote> notes, const score::Grid& grid, const TimeOf& time,
                                 bool asPlayed, MidiScoreImport& report)
{
    std::sort(notes.begin(), notes.end(),
              [](const RawNote& a, const RawNote& b) { return a.on != b.on ? a.on < b.on : a.key > b.key; });
    std::vector<uint64_t> ticks;
    ticks.reserve(2 * notes.size());
    std::size_t notated = 0;
    for (const RawNote& n : notes) {
        ticks.push_back(n.on);
        ticks.push_back(n.off);
        notated += time.Notated(n.on) ? 1 : 0;
    }
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    // A part played rather than written has no onset of its own to keep.
    const bool written = 10 * notated >= 9 * notes.size();
    // Played, every tick stands where it is.
    const bool keep = asPlayed && time.Exact();
    std::vector<double> positions(ticks.size());
    std::vector<std::optional<Fraction>> exact(ticks.size());
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        positions[i] = time.Position(ticks[i]);
        if (keep || (written && time.Notated(ticks[i])))
            exact[i] = time.Of(ticks[i]);
    }
    const std::vector<score::Grid::Placed> placed = grid.Place(positions, exact);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        if (!exact[i] && (!time.Exact() || placed[i].at != time.Of(ticks[i]))) {
            ++report.boundariesRounded;
            report.largestMove = std::max(report.largestMove, 4 * placed[i].moved);
        }
    }
    const auto at = [&](uint64_t tick) -> const score::Grid::Placed& {
        return placed[static_cast<std::size_t>(std::lower_bound(ticks.begin(), ticks.end(), tick) - ticks.begin())];
    };

    std::vector<score::PlacedNote> placedNotes(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const score::Grid::Placed& on = at(notes[i].on);
        placedNotes[i] = {on.at, at(notes[i].off).at, on.step, notes[i].key, notes[i].velocity,
                          static_cast<int64_t>(notes[i].on)};
    }
    return score::VoicesOf(placedNotes, &report.graceNotes);
}

score::Score Read(std::span<const unsigned char> bytes, const std::string& described, const MidiScoreOptions& options,
                  MidiScoreImport& report)
{
    const Header header = ReadHeader(described, bytes);
    Gathered g = Gather(described, bytes, header, report);
    const TimeOf time(header.division, g, report);

    uint64_t firstOnset = UINT64_MAX, end = 0;
    for (const Track& t : g.tracks) {
        end = std::max(end, t.end);
        for (const std::vector<RawNote>& notes : t.notes)
            for (const RawNote& n : notes)
                firstOnset = std::min(firstOnset, n.on);
    }
    if (time.Position(end) > score::Grid::kLatest)
        FailLoad(described, "it lasts " + std::to_string(static_cast<int64_t>(time.Position(end))) +
                                " whole notes, longer than a score holds (" +
                                std::to_string(static_cast<int64_t>(score::Grid::kLatest)) + ")");
    score::Score s;
    Frame(s, g, time, firstOnset, report);
    const score::Grid grid(s, time.Tolerance());

    for (std::size_t t = 0; t < g.tracks.size(); ++t) {
        Track& track = g.tracks[t];
        for (std::size_t c = 0; c < 16; ++c) {
            if (track.notes[c].empty())
                continue;
            score::Part part;
            part.name = Utf8(track.name.value_or(track.instrument.value_or("")));
            part.channel = static_cast<int32_t>(c);
            std::optional<uint8_t> program = track.program[c];
            for (std::size_t other = 0; other < g.tracks.size() && !program; ++other)
                program = g.tracks[other].program[c];
            part.program = program.value_or(0);
            part.voices = Voices(std::move(track.notes[c]), grid, time, options.asPlayed, report);
            s.parts.push_back(std::move(part));
        }
    }
    s.end = options.asPlayed && time.Exact() ? time.Of(end) : PlaceOne(grid, time, end);
    for (const score::Part& p : s.parts)
        for (const score::Voice& v : p.voices)
            if (!v.events.empty())
                s.end = score::Max(s.end, v.events.back().End());
    score::Check(s);
    return s;
}

} // namespace

score::Score ReadMidiScore(std::span<const unsigned char> bytes, const std::string& described,
                           MidiScoreImport* report, const MidiScoreOptions& options)
{
    MidiScoreImport counts;
    try {
        score::Score s = Read(bytes, described, options, counts);
        if (report)
            *report = counts;
        return s;
    } catch (const std::bad_alloc&) {
        FailLoadForMemory(described);
    } catch (const score::ETimeOverflow&) {
        FailLoad(described, "its times lie further apart than a score can count");
    } catch (const std::invalid_argument& e) {
        FailLoad(described, std::string("it makes no score: ") + e.what());
    }
}

score::Score ReadMidiScore(ByteSource& in, MidiScoreImport* report, const MidiScoreOptions& options)
{
    const WholeFile file = ReadWholeFile(in, "a Standard MIDI File read as a score may be");
    return ReadMidiScore(file.Bytes(), in.Described(), report, options);
}

std::string MidiScoreImport::Summary() const
{
    std::string line;
    const auto add = [&](const std::string& part) { line += (line.empty() ? "" : "; ") + part; };
    const auto counted = [](int64_t n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    if (boundariesRounded > 0) {
        char most[32];
        std::snprintf(most, sizeof most, "%.3g", largestMove);
        add(counted(boundariesRounded, "note boundary", "note boundaries") + " put on the grid (by " + most +
            " of a quarter at most)");
    }
    if (graceNotes > 0)
        add(graceNotes == 1 ? std::string("1 note too short for the grid written as a grace note")
                            : std::to_string(graceNotes) + " notes too short for the grid written as grace notes");
    if (notesUnended > 0)
        add(counted(notesUnended, "note", "notes") + " without a note-off ended with the track");
    if (metersMoved > 0)
        add(counted(metersMoved, "time signature", "time signatures") + " moved to the next bar line");
    std::string left;
    if (programChanges > 0)
        left += counted(programChanges, "program change", "program changes") + " after the first";
    if (controllers > 0)
        left += (left.empty() ? "" : ", ") + counted(controllers, "controller or pitch-bend message",
                                                        "controller and pitch-bend messages");
    if (!left.empty())
        add("left out " + left);
    if (beatChosen)
        add("the beat found from the notes (the file counts SMPTE time)");
    return line;
}

} // namespace formats
