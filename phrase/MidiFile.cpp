// Standard MIDI Files: what playback sounds, written as a format-0 file, and
// the notes of one channel read back from a format-0 or format-1 file.

#include "phrase/PhraseFiles.h"

#include "phrase/MidiMessages.h"
#include "phrase/TempoScaling.h"
#include "platform/FileIO.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <queue>
#include <vector>

namespace phrase {
namespace {

static_assert(std::numeric_limits<long double>::digits == 64, "tick times need a 64-bit significand");

// The largest variable-length quantity (four bytes).
constexpr uint32_t kMaxQuantity = 0x0FFFFFFF;
// 500 ticks a quarter at 500000 us a quarter: one tick is one millisecond.
constexpr uint16_t kTicksPerQuarter = 500;
constexpr uint32_t kMicrosPerQuarter = 500000;
constexpr uint32_t kDefaultTempo = 500000; // before any tempo event
constexpr uint8_t kReleaseVelocity = 127;
constexpr uint8_t kMetaText = 0x01, kMetaTrackName = 0x03, kMetaEndOfTrack = 0x2F, kMetaTempo = 0x51;
// Larger files are refused rather than read: no phrase needs one.
constexpr uint64_t kMaxFileSize = uint64_t{1} << 30;

// ---- Writing

// A short run of bytes built on the stack, handed to the sink in one piece.
struct Bytes {
    std::array<unsigned char, 16> data{};
    std::size_t size = 0;
    Bytes& Put(std::initializer_list<unsigned char> bytes)
    {
        for (unsigned char b : bytes)
            data[size++] = b;
        return *this;
    }
    Bytes& Quantity(uint32_t v)
    {
        unsigned char groups[4];
        int n = 0;
        do {
            groups[n++] = static_cast<unsigned char>(v & 0x7F);
            v >>= 7;
        } while (v != 0);
        while (n-- > 0)
            data[size++] = static_cast<unsigned char>(groups[n] | (n > 0 ? 0x80 : 0));
        return *this;
    }
};

// Counts what the track takes, so its length is known before the file is made.
struct CountingSink {
    uint64_t size = 0;
    void Put(const void*, std::size_t n) { size += n; }
    void PutRepeated(const void*, std::size_t n, uint64_t times) { size += n * times; }
};

struct FileSink {
    platform::FileWriter& out;
    void Put(const void* data, std::size_t n) { out.Write(data, n); }
    void PutRepeated(const void* data, std::size_t n, uint64_t times)
    {
        for (; times > 0; --times)
            out.Write(data, n);
    }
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

template <class Sink>
void PutTrackEvents(Sink& sink, const TMidiArray& m)
{
    std::string name = m.Name.empty() ? "Phrase" : m.Name;
    name.resize(std::min<std::size_t>(name.size(), kMaxQuantity));
    Bytes head;
    head.Put({0x00, 0xFF, kMetaTrackName}).Quantity(static_cast<uint32_t>(name.size()));
    sink.Put(head.data.data(), head.size);
    sink.Put(name.data(), name.size());

    const auto channel = static_cast<unsigned char>(m.Channel());
    Bytes setup;
    setup.Put({0x00, 0xFF, kMetaTempo, 0x03, kMicrosPerQuarter >> 16, kMicrosPerQuarter >> 8 & 0xFF,
               kMicrosPerQuarter & 0xFF});
    setup.Put({0x00, static_cast<unsigned char>(0xC0 | channel), static_cast<unsigned char>(m.Voice())});
    sink.Put(setup.data.data(), setup.size);

    // Each slot as Play(0, 100, 1, 127) sounds it, durations by the shared
    // tempo rule a block at a time.
    constexpr int32_t kBlock = 4096;
    std::array<int32_t, kBlock> durations{};
    uint64_t rest = 0; // silence since the last note-off, in ticks
    const int32_t slots = SavedSlots(m);
    for (int32_t first = 0; first < slots; first += kBlock) {
        const int32_t count = std::min(kBlock, slots - first);
        std::copy_n(m.Durations.Data() + first, count, durations.begin());
        ScaleDurations(durations.data(), count, 100);
        for (int32_t k = 0; k < count; ++k) {
            const int32_t pitch = std::clamp(m.Pitches[first + k], 0, 127);
            const auto duration = static_cast<uint64_t>(durations[static_cast<std::size_t>(k)]);
            if (pitch == 0) {
                rest += duration;
                continue;
            }
            const auto note = static_cast<unsigned char>(NoteOfPitch(pitch));
            const auto velocity = static_cast<unsigned char>(std::min(std::max(m.Velocities[first + k], 1), 127));
            Bytes on = Wait(sink, rest);
            on.Put({static_cast<unsigned char>(0x90 | channel), note, velocity});
            sink.Put(on.data.data(), on.size);
            Bytes off = Wait(sink, duration);
            off.Put({static_cast<unsigned char>(0x80 | channel), note, kReleaseVelocity});
            sink.Put(off.data.data(), off.size);
            rest = 0;
        }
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

uint32_t BigEndian(const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

std::string Hex(unsigned value)
{
    const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[value >> 4 & 0xF] + digits[value & 0xF];
}

struct Event {
    enum Kind { Channel, Tempo, End, Other } kind = Other;
    uint64_t tick = 0;
    uint8_t status = 0, data1 = 0, data2 = 0;
    uint32_t tempo = 0;
};

// Steps through the events of one track chunk.
class TrackCursor {
public:
    TrackCursor(const std::string& name, const std::vector<unsigned char>& bytes, std::size_t begin, std::size_t end,
                std::size_t index)
        : name_(&name), bytes_(&bytes), pos_(begin), end_(end), index_(index)
    {
    }

    // The next event, or nothing after the end of the track. A track that
    // stops without an end-of-track event ends at its last event.
    std::optional<Event> Next()
    {
        if (finished_ || pos_ >= end_) {
            finished_ = true;
            return std::nullopt;
        }
        Event e;
        const std::size_t start = pos_;
        tick_ += Quantity();
        e.tick = tick_;
        const unsigned char first = Byte(start);
        unsigned char status = first;
        if (first < 0x80) {
            if (running_ == 0)
                Fail("a data byte (" + Hex(first) + ") stands where a status byte belongs", pos_);
            status = running_; // running status: the byte is the first data byte
        } else {
            ++pos_;
        }
        if (status < 0xF0) {
            running_ = status;
            const bool oneByte = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0;
            e.kind = Event::Channel;
            e.status = status;
            e.data1 = DataByte();
            e.data2 = oneByte ? 0 : DataByte();
        } else if (status == 0xFF) {
            const unsigned char type = Byte(start);
            ++pos_;
            const uint32_t length = Length(start);
            if (type == kMetaTempo) {
                if (length != 3)
                    Fail("a tempo event of " + std::to_string(length) + " bytes (3 expected)", start);
                e.kind = Event::Tempo;
                e.tempo = BigEndian(bytes_->data() + pos_, 3);
            } else if (type == kMetaEndOfTrack) {
                e.kind = Event::End;
                finished_ = true; // whatever follows in the chunk is not part of the track
            }
            pos_ += length;
        } else if (status == 0xF0 || status == 0xF7) {
            pos_ += Length(start); // system exclusive: skipped
        } else {
            Fail("the status byte " + Hex(status) + ", which a file cannot hold", start);
        }
        return e;
    }

    uint64_t Tick() const { return tick_; }
    std::size_t Index() const { return index_; }

private:
    [[noreturn]] void Fail(const std::string& problem, std::size_t at) const
    {
        FailLoad(*name_, problem + " at byte " + std::to_string(at) + " (track " + std::to_string(index_ + 1) + ")");
    }
    unsigned char Byte(std::size_t eventStart) const
    {
        if (pos_ >= end_)
            Fail("an event runs past the end of its track", eventStart);
        return (*bytes_)[pos_];
    }
    uint8_t DataByte()
    {
        const unsigned char b = Byte(pos_);
        if (b >= 0x80)
            Fail("a status byte (" + Hex(b) + ") inside a message", pos_);
        ++pos_;
        return b;
    }
    uint32_t Quantity()
    {
        const std::size_t start = pos_;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const unsigned char b = Byte(start);
            ++pos_;
            value = value << 7 | (b & 0x7F);
            if ((b & 0x80) == 0)
                return value;
        }
        Fail("a variable-length quantity longer than 4 bytes", start);
    }
    // A length and the bytes it announces, which must lie within the track.
    uint32_t Length(std::size_t eventStart)
    {
        const uint32_t length = Quantity();
        if (length > end_ - pos_)
            Fail("an event of " + std::to_string(length) + " bytes runs past the end of its track", eventStart);
        return length;
    }

    const std::string* name_;
    const std::vector<unsigned char>* bytes_;
    std::size_t pos_, end_, index_;
    uint64_t tick_ = 0;
    unsigned char running_ = 0;
    bool finished_ = false;
};

struct Chunk {
    std::size_t begin, end;
};

struct Header {
    uint16_t format = 0;
    uint16_t division = 0;
    std::vector<Chunk> tracks;
};

Header ReadHeader(const std::string& name, const std::vector<unsigned char>& bytes)
{
    const std::size_t size = bytes.size();
    if (size < 8 || std::memcmp(bytes.data(), "MThd", 4) != 0)
        FailLoad(name, "not a Standard MIDI File (it does not begin with \"MThd\")");
    const uint32_t headerLength = BigEndian(&bytes[4], 4);
    if (headerLength < 6)
        FailLoad(name, "its header chunk is " + std::to_string(headerLength) + " bytes long, fewer than 6");
    if (headerLength > size - 8)
        FailLoad(name, "its header chunk claims " + std::to_string(headerLength) + " bytes, more than the file holds");
    Header h;
    h.format = static_cast<uint16_t>(BigEndian(&bytes[8], 2));
    const uint32_t tracks = BigEndian(&bytes[10], 2);
    h.division = static_cast<uint16_t>(BigEndian(&bytes[12], 2));
    if (h.format > 1)
        FailLoad(name, "it is of format " + std::to_string(h.format) + "; only formats 0 and 1 are read");
    if (tracks == 0)
        FailLoad(name, "it holds no tracks");
    if (h.format == 0 && tracks != 1)
        FailLoad(name, "it is of format 0 but announces " + std::to_string(tracks) + " tracks");
    if (h.division & 0x8000) {
        const int fps = -static_cast<int8_t>(h.division >> 8);
        if (fps != 24 && fps != 25 && fps != 29 && fps != 30)
            FailLoad(name, "its SMPTE division has " + std::to_string(fps) + " frames per second");
        if ((h.division & 0xFF) == 0)
            FailLoad(name, "its SMPTE division has 0 ticks per frame");
    } else if (h.division == 0) {
        FailLoad(name, "its division is 0 ticks per quarter note");
    }
    // Chunks of other types are skipped, as the format asks of readers.
    for (std::size_t pos = 8 + headerLength; h.tracks.size() < tracks;) {
        if (pos == size)
            FailLoad(name, "it announces " + std::to_string(tracks) + " tracks but holds " +
                               std::to_string(h.tracks.size()));
        if (size - pos < 8)
            FailLoad(name, "a chunk header at byte " + std::to_string(pos) + " runs past the end of the file");
        const uint32_t length = BigEndian(&bytes[pos + 4], 4);
        if (length > size - pos - 8)
            FailLoad(name, "the chunk at byte " + std::to_string(pos) + " claims " + std::to_string(length) +
                               " bytes, past the end of the file");
        if (std::memcmp(&bytes[pos], "MTrk", 4) == 0)
            h.tracks.push_back({pos + 8, pos + 8 + length});
        pos += 8 + length;
    }
    return h;
}

// Tick to microsecond, tempo change by tempo change, in the order the
// merged tracks deliver them.
class Clock {
public:
    explicit Clock(uint16_t division)
    {
        if (division & 0x8000) {
            const int fps = -static_cast<int8_t>(division >> 8);
            const long double frames = fps == 29 ? 30000.0L / 1001.0L : fps; // 29 means 29.97 drop-frame
            fixedMicrosPerTick_ = 1e6L / (frames * static_cast<long double>(division & 0xFF));
        } else {
            ticksPerQuarter_ = division;
        }
    }
    // Ticks come in rising order.
    void AdvanceTo(uint64_t tick)
    {
        if (tick == tick_)
            return;
        const auto ticks = static_cast<long double>(tick - tick_);
        micros_ += fixedMicrosPerTick_ ? ticks * *fixedMicrosPerTick_
                                       : ticks * static_cast<long double>(tempo_) / ticksPerQuarter_;
        tick_ = tick;
    }
    // SMPTE time does not follow tempo.
    void SetTempo(uint32_t tempo) { tempo_ = tempo; }
    // Now, in whole milliseconds, rounded to the nearest.
    int64_t Millis() const
    {
        constexpr long double kLimit = static_cast<long double>(std::numeric_limits<int64_t>::max() / 2);
        // Never negative, so truncation rounds down.
        return static_cast<int64_t>(std::min(micros_ / 1000.0L + 0.5L, kLimit));
    }

private:
    std::optional<long double> fixedMicrosPerTick_;
    long double ticksPerQuarter_ = 1;
    uint32_t tempo_ = kDefaultTempo;
    uint64_t tick_ = 0;
    long double micros_ = 0;
};

// The notes of one channel as one line of notes and rests.
class Line {
public:
    // noteOns: how many the channel holds, so that room for every note and
    // a rest before each is made once.
    Line(const std::string& name, uint64_t noteOns) : name_(name)
    {
        const uint64_t most = std::min<uint64_t>(2 * noteOns + 1, std::numeric_limits<int32_t>::max());
        for (auto* v : {&pitches_, &durations_, &velocities_})
            v->reserve(static_cast<std::size_t>(most));
    }

    void NoteOn(int64_t now, uint8_t note, uint8_t velocity)
    {
        if (sounding_)
            Close(now);
        if (now > lineEnd_)
            Push(0, now - lineEnd_, 0);
        sounding_ = Sounding{note, velocity, now};
        lineEnd_ = now;
    }
    void NoteOff(int64_t now, uint8_t note)
    {
        // A note-off for a note already cut short by the next one is spent.
        if (sounding_ && sounding_->note == note)
            Close(now);
    }
    LoadedPhrase Finish(int64_t end)
    {
        if (sounding_)
            Close(end);
        if (end > lineEnd_ || pitches_.empty())
            Push(0, end - lineEnd_, 0);
        LoadedPhrase out;
        const auto count = static_cast<int32_t>(pitches_.size());
        const std::pair<TIntArray*, const std::vector<int32_t>*> arrays[] = {
            {&out.pitches, &pitches_}, {&out.durations, &durations_}, {&out.velocities, &velocities_}};
        for (const auto& [array, values] : arrays) {
            array->SetLength(count);
            std::copy(values->begin(), values->end(), array->Data());
        }
        return out;
    }

private:
    struct Sounding {
        uint8_t note, velocity;
        int64_t start;
    };
    void Close(int64_t now)
    {
        Push(PitchOfNote(sounding_->note), now - sounding_->start, sounding_->velocity);
        sounding_.reset();
        lineEnd_ = now;
    }
    void Push(int32_t pitch, int64_t duration, int32_t velocity)
    {
        if (pitches_.size() == static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
            FailLoad(name_, "it holds more notes and rests than a phrase can (2147483647)");
        pitches_.push_back(pitch);
        durations_.push_back(static_cast<int32_t>(std::clamp<int64_t>(duration, 0, std::numeric_limits<int32_t>::max())));
        velocities_.push_back(velocity);
    }

    const std::string& name_;
    std::vector<int32_t> pitches_, durations_, velocities_;
    std::optional<Sounding> sounding_;
    int64_t lineEnd_ = 0; // where the last slot ends, in ms
};

} // namespace

void SaveMidiFile(const TMidiArray& m, const std::string& name)
{
    CountingSink counted;
    PutTrackEvents(counted, m);
    if (counted.size > std::numeric_limits<uint32_t>::max())
        throw platform::EFileFormatError("Cannot save \"" + name + "\": the phrase needs a track of " +
                                         std::to_string(counted.size) +
                                         " bytes, more than a Standard MIDI File holds (4 GiB)");
    unsigned char head[22] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 0, 'M', 'T', 'r', 'k'};
    PutBigEndian(head + 12, kTicksPerQuarter, 2);
    PutBigEndian(head + 18, counted.size, 4);
    platform::FileWriter out(name);
    out.Write(head, sizeof head);
    FileSink sink{out};
    PutTrackEvents(sink, m);
    out.Commit();
}

LoadedPhrase LoadMidiFile(const std::string& name)
{
    const platform::FileReader file(name);
    if (file.Size() > kMaxFileSize)
        FailLoad(name, "the file is " + std::to_string(file.Size()) +
                           " bytes long, more than a phrase's Standard MIDI File may be (1 GiB)");
    const std::vector<unsigned char> bytes = file.ReadAll();
    const Header header = ReadHeader(name, bytes);

    // First pass: every event is checked, and the channel to take is found.
    std::array<uint64_t, 16> noteOns{};
    for (std::size_t t = 0; t < header.tracks.size(); ++t) {
        TrackCursor cursor(name, bytes, header.tracks[t].begin, header.tracks[t].end, t);
        while (const auto e = cursor.Next()) {
            if (e->kind == Event::Channel && (e->status & 0xF0) == 0x90 && e->data2 > 0)
                ++noteOns[e->status & 0x0F];
        }
    }
    const auto taken = std::find_if(noteOns.begin(), noteOns.end(), [](uint64_t n) { return n > 0; });
    const int channel = taken == noteOns.end() ? -1 : static_cast<int>(taken - noteOns.begin());

    Clock clock(header.division);
    Line line(name, taken == noteOns.end() ? 0 : *taken);
    const auto take = [&](const Event& e) {
        clock.AdvanceTo(e.tick);
        if (e.kind == Event::Tempo) {
            clock.SetTempo(e.tempo);
        } else if (e.kind == Event::Channel && (e.status & 0x0F) == channel) {
            const unsigned type = e.status & 0xF0u;
            if (type == 0x90 && e.data2 > 0)
                line.NoteOn(clock.Millis(), e.data1, e.data2);
            else if (type == 0x80 || type == 0x90)
                line.NoteOff(clock.Millis(), e.data1);
        }
    };
    // Second pass: all tracks merged in time, earlier tracks first at equal
    // ticks, so tempo changes apply wherever they stand.
    std::vector<TrackCursor> cursors;
    cursors.reserve(header.tracks.size());
    for (std::size_t t = 0; t < header.tracks.size(); ++t)
        cursors.emplace_back(name, bytes, header.tracks[t].begin, header.tracks[t].end, t);
    if (cursors.size() == 1) {
        while (const auto e = cursors.front().Next())
            take(*e);
    } else {
        struct Pending {
            Event event;
            std::size_t track;
        };
        const auto later = [](const Pending& a, const Pending& b) {
            return a.event.tick != b.event.tick ? a.event.tick > b.event.tick : a.track > b.track;
        };
        std::priority_queue<Pending, std::vector<Pending>, decltype(later)> queue(later);
        for (std::size_t t = 0; t < cursors.size(); ++t) {
            if (auto e = cursors[t].Next())
                queue.push({*e, t});
        }
        while (!queue.empty()) {
            const Pending p = queue.top();
            queue.pop();
            if (auto next = cursors[p.track].Next())
                queue.push({*next, p.track});
            take(p.event);
        }
    }
    return line.Finish(clock.Millis());
}

} // namespace phrase
