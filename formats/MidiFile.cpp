// Standard MIDI Files: what playback sounds, written as a format-0 file on a
// beat, and the notes of one channel read back from a format-0 or format-1
// file.

#include "formats/MidiFile.h"

#include "formats/SmfEvents.h"

#include "platform/FileIO.h"
#include "platform/LargeArrays.h"
#include "theory/Pitch.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <limits>
#include <new>
#include <queue>
#include <vector>

namespace formats {
namespace {

using namespace smf;

constexpr uint8_t kReleaseVelocity = 127;
// Rests shorter than this (the shortest step playback takes) join the note
// before them in an import.
constexpr int64_t kShortestRest = 5;

std::string Counted(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// ---- Writing

// A short run of bytes built on the stack.
struct Bytes {
    std::array<unsigned char, 24> data{};
    std::size_t size = 0;
    Bytes& Put(std::initializer_list<unsigned char> bytes)
    {
        for (unsigned char b : bytes)
            data[size++] = b;
        return *this;
    }
    Bytes& Quantity(uint32_t v)
    {
        unsigned char bytes[4];
        const int n = smf::EncodeQuantity(v, bytes);
        std::memcpy(data.data() + size, bytes, static_cast<std::size_t>(n));
        size += static_cast<std::size_t>(n);
        return *this;
    }
};

// Counts what the track takes, so its length is known before the file is made.
struct CountingSink {
    uint64_t size = 0;
    void Put(const void*, std::size_t n) { size += n; }
    void PutRepeated(const void*, std::size_t n, uint64_t times) { size += n * times; }
};

// Gathers the many small events into large writes.
class BufferedSink {
public:
    explicit BufferedSink(ByteSink& out) : out_(out) {}
    void Put(const void* data, std::size_t n)
    {
        if (n > buffer_.size() - used_) {
            Flush();
            if (n > buffer_.size()) {
                out_.Write(data, n);
                return;
            }
        }
        std::memcpy(buffer_.data() + used_, data, n);
        used_ += n;
    }
    void PutRepeated(const void* data, std::size_t n, uint64_t times)
    {
        for (; times > 0; --times)
            Put(data, n);
    }
    void Flush()
    {
        if (used_ > 0)
            out_.Write(buffer_.data(), used_);
        used_ = 0;
    }

private:
    ByteSink& out_;
    std::array<unsigned char, 1 << 16> buffer_{};
    std::size_t used_ = 0;
};

// A wait before the next event. One longer than a quantity holds is bridged
// by empty text events, which every reader skips.
template <class Sink>
Bytes Wait(Sink& sink, uint64_t ticks)
{
    if (ticks > kMaxQuantity) {
        const uint64_t bridges = (ticks - 1) / kMaxQuantity;
        Bytes bridge;
        bridge.Quantity(kMaxQuantity).Put({0xFF, kMetaText, 0x00});
        sink.PutRepeated(bridge.data.data(), bridge.size, bridges);
        ticks -= bridges * kMaxQuantity;
    }
    Bytes out;
    out.Quantity(static_cast<uint32_t>(ticks));
    return out;
}

// What the file says before its notes.
struct Setup {
    int32_t beat = theory::kDefaultBeat; // ms a quarter, and so ticks a quarter
    theory::TimeSignature metre;
    std::optional<KeySignature> key;
    int32_t program = 0;
    std::string name;
};

Setup SetupOf(const PhraseView& m, const MidiFileOptions& options)
{
    const MidiFileMeta& meta = options.Meta;
    Setup s;
    if (meta.Tempo) {
        s.beat = static_cast<int32_t>(std::clamp<int64_t>((int64_t{*meta.Tempo} + 500) / 1000, 1, kMaxDivision));
    } else {
        s.beat = theory::ChooseBeat(m.durations.first(static_cast<std::size_t>(m.count)));
    }
    s.metre = meta.TimeSignature.value_or(theory::TimeSignature{});
    s.key = meta.KeySignature;
    s.program = std::clamp(meta.Program.value_or(m.program), 0, 127);
    s.name = meta.TrackName.value_or(m.name.empty() ? "Phrase" : std::string(m.name));
    s.name.resize(std::min<std::size_t>(s.name.size(), kMaxQuantity));
    return s;
}

int32_t Log2(int32_t unit)
{
    int32_t n = 0;
    while ((1 << n) < unit)
        ++n;
    return n;
}

template <class Sink>
void PutTrackEvents(Sink& sink, const PhraseView& m, const Setup& s)
{
    Bytes head;
    head.Put({0x00, 0xFF, kMetaTrackName}).Quantity(static_cast<uint32_t>(s.name.size()));
    sink.Put(head.data.data(), head.size);
    sink.Put(s.name.data(), s.name.size());

    const auto channel = static_cast<unsigned char>(m.channel);
    const auto tempo = static_cast<uint32_t>(s.beat) * 1000u;
    Bytes setup;
    // MIDI clocks (24 a quarter) per beat of the signature's unit.
    const auto clocks = static_cast<unsigned char>(std::max(96 / s.metre.unit, 1));
    setup.Put({0x00, 0xFF, kMetaTimeSignature, 0x04, static_cast<unsigned char>(s.metre.beats),
               static_cast<unsigned char>(Log2(s.metre.unit)), clocks, 0x08});
    if (s.key) {
        setup.Put({0x00, 0xFF, kMetaKeySignature, 0x02,
                   static_cast<unsigned char>(static_cast<int8_t>(std::clamp(s.key->Sharps, -7, 7))),
                   static_cast<unsigned char>(s.key->Minor ? 1 : 0)});
    }
    sink.Put(setup.data.data(), setup.size);
    Bytes more;
    more.Put({0x00, 0xFF, kMetaTempo, 0x03, static_cast<unsigned char>(tempo >> 16),
              static_cast<unsigned char>(tempo >> 8 & 0xFF), static_cast<unsigned char>(tempo & 0xFF)});
    more.Put({0x00, static_cast<unsigned char>(0xC0 | channel), static_cast<unsigned char>(s.program)});
    sink.Put(more.data.data(), more.size);

    // Each slot as a playback at tempo 100 with velocities 1..127 sounds it.
    uint64_t rest = 0; // silence since the last note-off, in ticks
    for (std::size_t k = 0; k < static_cast<std::size_t>(m.count); ++k) {
        const int32_t pitch = std::clamp(m.pitches[k], 0, 127);
        const auto duration = static_cast<uint64_t>(theory::PlayedDuration(m.durations[k]));
        if (pitch == 0) {
            rest += duration;
            continue;
        }
        const auto note = static_cast<unsigned char>(theory::NoteOfPitch(pitch));
        const auto velocity = static_cast<unsigned char>(std::clamp(m.velocities[k], 1, 127));
        Bytes on = Wait(sink, rest);
        on.Put({static_cast<unsigned char>(0x90 | channel), note, velocity});
        sink.Put(on.data.data(), on.size);
        Bytes off = Wait(sink, duration);
        off.Put({static_cast<unsigned char>(0x80 | channel), note, kReleaseVelocity});
        sink.Put(off.data.data(), off.size);
        rest = 0;
    }
    Bytes end = Wait(sink, rest);
    end.Put({0xFF, kMetaEndOfTrack, 0x00});
    sink.Put(end.data.data(), end.size);
}

void PutBigEndian(unsigned char* out, uint64_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i, value >>= 8)
        out[i] = static_cast<unsigned char>(value & 0xFF);
}

// ---- Reading

__extension__ typedef unsigned __int128 Wide; // ticks times a tick's length

// Tick to millisecond, tempo change by tempo change, in the order the merged
// tracks deliver them. Exact: time is kept as a whole count of 1 / unit_ ms,
// so boundaries round to the nearest millisecond without drift.
class Clock {
public:
    explicit Clock(uint16_t division)
    {
        if (division & 0x8000) {
            const uint64_t fps = static_cast<uint64_t>(-static_cast<int8_t>(division >> 8));
            const uint64_t perFrame = division & 0xFF;
            // A tick lasts 1e6 / (fps * perFrame) us; 29 means 29.97 drop-frame.
            perTick_ = fps == 29 ? 1001 * uint64_t{1000000} : uint64_t{1000000};
            unit_ = 1000 * (fps == 29 ? 30000 * perFrame : fps * perFrame);
            smpte_ = true;
            wholeMillis_ = perTick_ % unit_ == 0 ? perTick_ / unit_ : 0;
        } else {
            unit_ = 1000 * uint64_t{division}; // tempo is in us a quarter
            SetTempo(kDefaultTempo);
        }
        rest_ = unit_ / 2; // rounds to the nearest
    }
    // Ticks come in rising order.
    void AdvanceTo(uint64_t tick)
    {
        const uint64_t ticks = tick - tick_;
        tick_ = tick;
        if (wholeMillis_ != 0) {
            millis_ += ticks * wholeMillis_; // the usual case: a whole number of ms a tick
        } else if (ticks != 0) {
            const Wide sum = static_cast<Wide>(ticks) * perTick_ + rest_;
            millis_ += static_cast<uint64_t>(sum / unit_);
            rest_ = static_cast<uint64_t>(sum % unit_);
        }
        millis_ = std::min(millis_, kLimit);
    }
    // SMPTE time does not follow tempo.
    void SetTempo(uint32_t tempo)
    {
        if (smpte_)
            return;
        perTick_ = tempo;
        wholeMillis_ = perTick_ % unit_ == 0 ? perTick_ / unit_ : 0;
    }
    // Now, in whole milliseconds, rounded to the nearest.
    int64_t Millis() const { return static_cast<int64_t>(millis_); }

private:
    static constexpr uint64_t kLimit = uint64_t{1} << 62;
    uint64_t perTick_ = 0, unit_ = 1, rest_ = 0, millis_ = 0, tick_ = 0, wholeMillis_ = 0;
    bool smpte_ = false;
};

// The notes taken, as one line of notes and rests, written straight into the
// phrase's arrays.
class Line {
public:
    struct Rules {
        bool reduceChords = false;
        bool highest = true;
        bool joinGaps = false;
    };
    // noteOns: how many notes may be taken, so that room for every note and
    // a rest before each is made once. Room never touched costs no memory.
    Line(const std::string& described, uint64_t noteOns, Rules rules) : described_(described), rules_(rules)
    {
        const uint64_t most = std::min<uint64_t>(2 * noteOns + 2, std::numeric_limits<int32_t>::max());
        for (Values* a : {&out_.pitches, &out_.durations, &out_.velocities})
            a->resize(static_cast<std::size_t>(most));
        capacity_ = static_cast<int32_t>(most);
        pitches_ = out_.pitches.data();
        durations_ = out_.durations.data();
        velocities_ = out_.velocities.data();
    }

    void NoteOn(int64_t now, uint8_t note, uint8_t velocity)
    {
        if (sounding_) {
            if (rules_.reduceChords && now == sounding_->start) {
                ++chordNotes_;
                if (rules_.highest ? note > sounding_->note : note < sounding_->note)
                    sounding_ = Sounding{note, velocity, now};
                return;
            }
            if (sounding_->note != note) // struck again, a key ends where it is struck
                cutAt_[sounding_->note] = now;
            Close(now);
        }
        Settle(note, now); // a note cut short and never released sounded until struck again
        Gap(now);
        sounding_ = Sounding{note, velocity, now};
        lineEnd_ = now;
    }
    void NoteOff(int64_t now, uint8_t note)
    {
        // A note-off for a note already cut short by the next one is spent,
        // and says how much of it was lost.
        if (sounding_ && sounding_->note == note)
            Close(now);
        else
            Settle(note, now);
    }
    PhraseData Finish(int64_t end)
    {
        if (sounding_)
            Close(end);
        for (uint8_t key = 0; key < 128; ++key)
            Settle(key, end);
        if (end > lineEnd_ || count_ == 0) {
            if (count_ == 0)
                Push(0, end - lineEnd_, 0);
            else
                Gap(end);
        }
        for (Values* a : {&out_.pitches, &out_.durations, &out_.velocities}) {
            a->resize(static_cast<std::size_t>(count_));
            // Room far beyond the line goes back, where a smaller block can be had.
            if (a->size() <= a->capacity() / 4 && a->capacity() > 64)
                a->shrink_to_fit();
        }
        return std::move(out_);
    }
    int64_t ChordNotes() const { return chordNotes_; }
    int64_t GapsJoined() const { return gapsJoined_; }
    // Notes the next onset cut before their note-off, and the most time
    // one of them lost (ms); complete once Finish has run.
    int64_t CutShort() const { return cutShort_; }
    int64_t CutShortBy() const { return cutShortBy_; }

private:
    struct Sounding {
        uint8_t note, velocity;
        int64_t start;
    };
    // The cut note of `key`, if any, ends now: short by as much as it lost.
    void Settle(uint8_t key, int64_t now)
    {
        int64_t& at = cutAt_[key & 0x7F];
        if (at >= 0 && now > at) {
            ++cutShort_;
            cutShortBy_ = std::max(cutShortBy_, now - at);
        }
        at = -1;
    }
    // The silence up to now: a rest, or part of the note before.
    void Gap(int64_t now)
    {
        if (now <= lineEnd_)
            return;
        if (rules_.joinGaps && now - lineEnd_ < kShortestRest && count_ > 0 && pitches_[count_ - 1] > 0) {
            durations_[count_ - 1] = Clamped(durations_[count_ - 1] + (now - lineEnd_));
            ++gapsJoined_;
        } else {
            Push(0, now - lineEnd_, 0);
        }
        lineEnd_ = now;
    }
    void Close(int64_t now)
    {
        Push(theory::PitchOfNote(sounding_->note), now - sounding_->start, sounding_->velocity);
        sounding_.reset();
        lineEnd_ = now;
    }
    static int32_t Clamped(int64_t duration)
    {
        return static_cast<int32_t>(std::clamp<int64_t>(duration, 0, std::numeric_limits<int32_t>::max()));
    }
    void Push(int32_t pitch, int64_t duration, int32_t velocity)
    {
        if (count_ == capacity_)
            FailLoad(described_, "it holds more notes and rests than a phrase can (2147483647)");
        pitches_[count_] = pitch;
        durations_[count_] = Clamped(duration);
        velocities_[count_] = velocity;
        ++count_;
    }

    const std::string& described_;
    Rules rules_;
    PhraseData out_;
    int32_t* pitches_;
    int32_t* durations_;
    int32_t* velocities_;
    int32_t count_ = 0, capacity_ = 0;
    std::optional<Sounding> sounding_;
    int64_t lineEnd_ = 0; // where the last slot ends, in ms
    int64_t chordNotes_ = 0, gapsJoined_ = 0, cutShort_ = 0, cutShortBy_ = 0;
    std::array<int64_t, 128> cutAt_ = Uncut(); // where each key's note was cut short, ms; -1 for none
    static std::array<int64_t, 128> Uncut()
    {
        std::array<int64_t, 128> a{};
        a.fill(-1);
        return a;
    }
};

// Where a first meta event stands, to find the earliest across tracks.
struct Earliest {
    uint64_t tick = std::numeric_limits<uint64_t>::max();
    template <class T>
    void Offer(std::optional<T>& slot, uint64_t at, T value)
    {
        if (at < tick) { // equal ticks: the earlier track, seen first
            tick = at;
            slot = std::move(value);
        }
    }
};

// What the first pass finds in each track.
struct TrackSummary {
    std::array<uint64_t, 16> noteOns{};
    bool tempo = false;
    std::optional<std::string> name;
    std::array<std::optional<int32_t>, 16> program{};
    std::array<uint64_t, 16> programTick{};
    uint64_t Notes() const
    {
        uint64_t n = 0;
        for (uint64_t c : noteOns)
            n += c;
        return n;
    }
};

void CheckOptions(const std::string& described, std::size_t trackCount, const MidiImportOptions* options)
{
    if (options && (options->Track < 0 || static_cast<std::size_t>(options->Track) > trackCount))
        FailLoad(described, "it holds " + std::to_string(trackCount) + (trackCount == 1 ? " track" : " tracks") +
                                "; there is no track " + std::to_string(options->Track));
    if (options && (options->Channel < 0 || options->Channel > 16))
        FailLoad(described, "there is no channel " + std::to_string(options->Channel) + " (1 to 16)");
}

// The first pass: every event is checked, and the notes of each track and
// channel counted; the file's first tempo, time and key signature, in any
// track, go into meta.
std::vector<TrackSummary> Survey(const std::string& described, std::span<const unsigned char> bytes,
                                 const Header& header, MidiFileMeta& meta)
{
    const std::size_t trackCount = header.tracks.size();
    std::vector<TrackSummary> summaries(trackCount);
    Earliest timeAt, keyAt, tempoAt;
    for (std::size_t t = 0; t < trackCount; ++t) {
        TrackSummary& s = summaries[t];
        TrackCursor cursor(described, bytes.data(), header.tracks[t].begin, header.tracks[t].end, t);
        Event e;
        while (cursor.Next(e)) {
            if (e.kind == Event::Channel) {
                const unsigned type = e.status & 0xF0u, channel = e.status & 0x0Fu;
                if (type == 0x90 && e.data2 > 0)
                    ++s.noteOns[channel];
                else if (type == 0xC0 && !s.program[channel]) {
                    s.program[channel] = e.data1;
                    s.programTick[channel] = e.tick;
                }
            } else if (e.kind == Event::Meta) {
                switch (e.data1) {
                case kMetaTempo:
                    s.tempo = true;
                    tempoAt.Offer(meta.Tempo, e.tick, static_cast<int32_t>(BigEndian(e.data, 3)));
                    break;
                case kMetaTrackName:
                    if (!s.name)
                        s.name = std::string(reinterpret_cast<const char*>(e.data), e.length);
                    break;
                case kMetaTimeSignature:
                    if (e.length >= 2 && e.data[0] > 0 && e.data[1] <= 5)
                        timeAt.Offer(meta.TimeSignature, e.tick, theory::TimeSignature{e.data[0], 1 << e.data[1]});
                    break;
                case kMetaKeySignature:
                    if (e.length >= 2)
                        keyAt.Offer(meta.KeySignature, e.tick,
                                    KeySignature{static_cast<int8_t>(e.data[0]), e.data[1] != 0});
                    break;
                default:
                    break;
                }
            }
        }
    }
    return summaries;
}

// The tracks and the channel an import takes.
struct Choice {
    std::vector<bool> tracks;
    int channel = -1; // 0..15; -1 where no track taken has notes
    // The notes taken from track t.
    uint64_t Taken(const std::vector<TrackSummary>& summaries, std::size_t t) const
    {
        return channel >= 0 && tracks[t] ? summaries[t].noteOns[static_cast<std::size_t>(channel)] : 0;
    }
};

// The options' track and channel; where they name none, all tracks, and
// the lowest-numbered channel with notes in them.
Choice Choose(const std::vector<TrackSummary>& summaries, const MidiImportOptions* options)
{
    const std::size_t trackCount = summaries.size();
    Choice choice;
    choice.tracks.assign(trackCount, !options || options->Track == 0);
    if (options && options->Track > 0)
        choice.tracks[static_cast<std::size_t>(options->Track - 1)] = true;
    choice.channel = options && options->Channel > 0 ? options->Channel - 1 : -1;
    if (choice.channel < 0) {
        for (int c = 0; c < 16 && choice.channel < 0; ++c)
            for (std::size_t t = 0; t < trackCount; ++t)
                if (choice.tracks[t] && summaries[t].noteOns[static_cast<std::size_t>(c)] > 0) {
                    choice.channel = c;
                    break;
                }
    }
    return choice;
}

uint64_t NotesTaken(const std::vector<TrackSummary>& summaries, const Choice& choice)
{
    uint64_t taken = 0;
    for (std::size_t t = 0; t < summaries.size(); ++t)
        taken += choice.Taken(summaries, t);
    return taken;
}

// What the choice leaves out of the file, and what the file says of the
// notes taken: meta as the first pass found it, with the channel's first
// program and the name of the first track taken from.
MidiImport Report(const std::vector<TrackSummary>& summaries, const Choice& choice, MidiFileMeta meta)
{
    const uint64_t taken = NotesTaken(summaries, choice);
    uint64_t all = 0;
    std::array<uint64_t, 16> channelNotes{};
    std::optional<std::string> name;
    MidiImport report;
    for (std::size_t t = 0; t < summaries.size(); ++t) {
        const TrackSummary& s = summaries[t];
        const uint64_t here = choice.Taken(summaries, t);
        all += s.Notes();
        for (std::size_t c = 0; c < 16; ++c)
            channelNotes[c] += s.noteOns[c];
        if (s.Notes() > 0 && here == 0)
            ++report.TracksLeftOut;
        if (here > 0 && !name)
            name = s.name;
    }
    for (int c = 0; c < 16; ++c)
        if (channelNotes[static_cast<std::size_t>(c)] > 0 && (c != choice.channel || taken == 0))
            ++report.ChannelsLeftOut;
    report.NotesLeftOut = static_cast<int64_t>(all - taken);
    uint64_t programTick = std::numeric_limits<uint64_t>::max();
    for (std::size_t t = 0; t < summaries.size() && choice.channel >= 0; ++t) {
        const auto c = static_cast<std::size_t>(choice.channel);
        if (summaries[t].program[c] && summaries[t].programTick[c] < programTick) {
            programTick = summaries[t].programTick[c];
            meta.Program = summaries[t].program[c];
        }
    }
    meta.TrackName = name ? name : summaries.front().name;
    report.Meta = std::move(meta);
    return report;
}

// "2", "2 and 3", "1-3, 5 and 9": numbers from 1, runs of three or more
// joined; after a few runs the rest counted, so a file of many tracks
// makes no long line.
std::string Numbers(const std::vector<std::size_t>& numbers, const char* one, const char* many)
{
    constexpr std::size_t kRunsShown = 8;
    std::vector<std::string> runs;
    std::size_t hidden = 0;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        if (j == i + 1) // two in a row read better as two
            j = i;
        if (runs.size() < kRunsShown)
            runs.push_back(std::to_string(numbers[i]) + (j > i ? "-" + std::to_string(numbers[j]) : ""));
        else
            hidden += j - i + 1;
        i = j + 1;
    }
    std::string text = numbers.size() == 1 ? one : many;
    for (std::size_t i = 0; i < runs.size(); ++i)
        text += (i == 0 ? " " : i + 1 == runs.size() && hidden == 0 ? " and " : ", ") + runs[i];
    if (hidden > 0)
        text += " and " + std::to_string(hidden) + " more";
    return text;
}

// Why a track or channel asked for gives nothing, and where the notes are.
std::string NoNotesThere(const std::vector<TrackSummary>& summaries, const MidiImportOptions& options)
{
    const auto channel = static_cast<std::size_t>(options.Channel);
    std::string asked = options.Track > 0 ? "track " + std::to_string(options.Track) + " holds no notes" : "there are no notes";
    if (channel > 0)
        asked += " on channel " + std::to_string(channel);
    std::vector<std::size_t> tracks, channels;
    std::array<bool, 16> used{};
    for (std::size_t t = 0; t < summaries.size(); ++t) {
        if (summaries[t].Notes() > 0)
            tracks.push_back(t + 1);
        if (options.Track > 0 && t + 1 != static_cast<std::size_t>(options.Track))
            continue;
        for (std::size_t c = 0; c < 16; ++c)
            used[c] = used[c] || summaries[t].noteOns[c] > 0;
    }
    for (std::size_t c = 0; c < 16; ++c)
        if (used[c])
            channels.push_back(c + 1);
    if (tracks.empty())
        return asked + "; the file holds none";
    if (!channels.empty() && options.Track > 0)
        return asked + "; its notes are on " + Numbers(channels, "channel", "channels");
    if (channels.empty()) {
        for (std::size_t c = 0; c < 16; ++c)
            for (const TrackSummary& s : summaries)
                used[c] = used[c] || s.noteOns[c] > 0;
        for (std::size_t c = 0; c < 16; ++c)
            if (used[c])
                channels.push_back(c + 1);
    }
    return asked + "; notes are on " + Numbers(channels, "channel", "channels") + ", in " +
           Numbers(tracks, "track", "tracks");
}

Line::Rules RulesOf(const MidiImportOptions* options)
{
    Line::Rules rules;
    if (options) {
        rules.reduceChords = true;
        rules.highest = options->Chord == MidiImportOptions::ChordNote::Highest;
        rules.joinGaps = true;
    }
    return rules;
}

// The second pass: the notes taken go into `line`, in milliseconds by the
// tempo map. The tracks that matter (notes taken, or tempo changes) are
// merged in time, earlier tracks first at equal ticks, so tempo changes
// apply wherever they stand; the others only lend their length. Returns
// the end of the longest track, in milliseconds.
int64_t FollowTracks(const std::string& described, std::span<const unsigned char> bytes, const Header& header,
                     const std::vector<TrackSummary>& summaries, const Choice& choice, Line& line)
{
    Clock clock(header.division);
    uint64_t end = 0; // the last tick of any track
    const auto take = [&](const Event& e, std::size_t track) {
        clock.AdvanceTo(e.tick);
        if (e.kind == Event::Meta) {
            if (e.data1 == kMetaTempo)
                clock.SetTempo(BigEndian(e.data, 3));
        } else if (e.kind == Event::Channel && (e.status & 0x0F) == choice.channel && choice.tracks[track]) {
            const unsigned type = e.status & 0xF0u;
            if (type == 0x90 && e.data2 > 0)
                line.NoteOn(clock.Millis(), e.data1, e.data2);
            else if (type == 0x80 || type == 0x90)
                line.NoteOff(clock.Millis(), e.data1);
        }
    };
    std::vector<TrackCursor> cursors;
    std::vector<std::size_t> indices;
    for (std::size_t t = 0; t < header.tracks.size(); ++t) {
        TrackCursor cursor(described, bytes.data(), header.tracks[t].begin, header.tracks[t].end, t);
        if (choice.Taken(summaries, t) > 0 || summaries[t].tempo) {
            cursors.push_back(cursor);
            indices.push_back(t);
        } else {
            Event e;
            while (cursor.Next(e)) {
            }
            end = std::max(end, cursor.Tick());
        }
    }
    if (cursors.size() == 1) {
        Event e;
        while (cursors.front().Next(e))
            take(e, indices.front());
    } else if (!cursors.empty()) {
        struct Pending {
            Event event;
            std::size_t cursor;
        };
        const auto later = [](const Pending& a, const Pending& b) {
            return a.event.tick != b.event.tick ? a.event.tick > b.event.tick : a.cursor > b.cursor;
        };
        std::priority_queue<Pending, std::vector<Pending>, decltype(later)> queue(later);
        for (std::size_t k = 0; k < cursors.size(); ++k) {
            Event e;
            if (cursors[k].Next(e))
                queue.push({e, k});
        }
        while (!queue.empty()) {
            const Pending p = queue.top();
            queue.pop();
            Event next;
            if (cursors[p.cursor].Next(next))
                queue.push({next, p.cursor});
            take(p.event, indices[p.cursor]);
        }
    }
    for (const TrackCursor& c : cursors)
        end = std::max(end, c.Tick());
    clock.AdvanceTo(std::max(end, cursors.empty() ? 0 : cursors.front().Tick()));
    return clock.Millis();
}

PhraseData Read(std::span<const unsigned char> bytes, const std::string& described, const MidiImportOptions* options,
                MidiImport* report)
{
    const Header header = ReadHeader(described, bytes);
    CheckOptions(described, header.tracks.size(), options);
    MidiFileMeta meta;
    const std::vector<TrackSummary> summaries = Survey(described, bytes, header, meta);
    const Choice choice = Choose(summaries, options);
    if (report)
        *report = Report(summaries, choice, std::move(meta));
    if (options && (options->Track > 0 || options->Channel > 0) && NotesTaken(summaries, choice) == 0)
        FailLoad(described, NoNotesThere(summaries, *options));
    Line line(described, NotesTaken(summaries, choice), RulesOf(options));
    const int64_t end = FollowTracks(described, bytes, header, summaries, choice, line);
    PhraseData read = line.Finish(end);
    if (report) {
        report->ChordNotesLeftOut = line.ChordNotes();
        report->GapsJoined = line.GapsJoined();
        report->NotesCutShort = line.CutShort();
        report->CutShortBy = line.CutShortBy();
    }
    return read;
}

} // namespace

void WriteMidiFile(const PhraseView& m, ByteSink& out, const MidiFileOptions& options, const std::string& described)
{
    const Setup setup = SetupOf(m, options);
    CountingSink counted;
    PutTrackEvents(counted, m, setup);
    if (counted.size > std::numeric_limits<uint32_t>::max())
        throw platform::EFileFormatError("Cannot save " + described + ": the phrase needs a track of " +
                                         std::to_string(counted.size) +
                                         " bytes, more than a Standard MIDI File holds (4 GiB)");
    unsigned char head[22] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 'M', 'T', 'r', 'k'};
    PutBigEndian(head + 12, static_cast<uint64_t>(setup.beat), 2);
    PutBigEndian(head + 18, counted.size, 4);
    BufferedSink sink(out);
    sink.Put(head, sizeof head);
    PutTrackEvents(sink, m, setup);
    sink.Flush();
}

PhraseData ReadMidiFile(std::span<const unsigned char> bytes, const std::string& described,
                        const MidiImportOptions* options, MidiImport* report)
{
    try {
        return Read(bytes, described, options, report);
    } catch (const std::bad_alloc&) {
        FailLoadForMemory(described);
    }
}

PhraseData ReadMidiFile(ByteSource& in, const MidiImportOptions* options, MidiImport* report)
{
    const WholeFile file = ReadWholeFile(in, "a phrase's Standard MIDI File may be");
    return ReadMidiFile(file.Bytes(), in.Described(), options, report);
}

std::string MidiImport::Summary() const
{
    std::string left;
    const auto add = [&](const std::string& part) { left += (left.empty() ? "" : ", ") + part; };
    if (TracksLeftOut > 0)
        add(Counted(TracksLeftOut, "track", "tracks"));
    if (ChannelsLeftOut > 0)
        add(Counted(ChannelsLeftOut, "channel", "channels"));
    if (NotesLeftOut > 0)
        left += (left.empty() ? "" : " ") + std::string("(") + Counted(NotesLeftOut, "note", "notes") + ")";
    if (ChordNotesLeftOut > 0)
        add(Counted(ChordNotesLeftOut, "chord note", "chord notes"));
    std::string line = left.empty() ? "" : "left out " + left;
    if (NotesCutShort > 0)
        line += (line.empty() ? "" : "; ") + Counted(NotesCutShort, "note", "notes") +
                " cut short by a later note (by up to " + std::to_string(CutShortBy) + " ms)";
    if (GapsJoined > 0)
        line += (line.empty() ? "" : "; ") + Counted(GapsJoined, "gap", "gaps") +
                " shorter than 5 ms joined to the note before";
    return line;
}

} // namespace formats
