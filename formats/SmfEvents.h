#pragma once
// The events of a Standard MIDI File as its readers step through them: the
// header, each track's events in order (running status, meta and system
// exclusive events, each checked), and the whole file read into memory.
// Shared by the phrase import and the score reader, so both take and refuse
// the same files with the same words. Not installed: the readers' own.

#include "formats/Bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace formats::smf {

// The largest variable-length quantity (four bytes).
inline constexpr uint32_t kMaxQuantity = 0x0FFFFFFF;
inline constexpr uint32_t kDefaultTempo = 500000; // before any tempo event
inline constexpr uint8_t kMetaText = 0x01, kMetaTrackName = 0x03, kMetaInstrumentName = 0x04,
                         kMetaEndOfTrack = 0x2F, kMetaTempo = 0x51, kMetaTimeSignature = 0x58,
                         kMetaKeySignature = 0x59;
// The most ticks a quarter: the division's top bit marks SMPTE time.
inline constexpr int32_t kMaxDivision = 0x7FFF;

// The bytes of a variable-length quantity (v <= kMaxQuantity), most
// significant first, into `out`: how many, 1 to 4.
inline int EncodeQuantity(uint32_t v, unsigned char (&out)[4])
{
    unsigned char groups[4];
    int n = 0;
    do {
        groups[n++] = static_cast<unsigned char>(v & 0x7F);
        v >>= 7;
    } while (v != 0 && n < 4);
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(groups[n - 1 - i] | (i + 1 < n ? 0x80 : 0));
    return n;
}

inline uint32_t BigEndian(const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

// "0x9A".
std::string Hex(unsigned value);

struct Event {
    enum Kind : uint8_t { Channel, Meta, Other } kind = Other;
    uint8_t status = 0, data1 = 0, data2 = 0; // data1 is the type of a meta event
    uint64_t tick = 0;
    const unsigned char* data = nullptr; // of a meta event
    uint32_t length = 0;
};

// Steps through the events of one track chunk.
class TrackCursor {
public:
    TrackCursor(const std::string& described, const unsigned char* file, std::size_t begin, std::size_t end,
                std::size_t index)
        : described_(&described), file_(file), pos_(begin), end_(end), index_(index)
    {
    }

    // The next event, or false after the end of the track. A track that
    // stops without an end-of-track event ends at its last event.
    bool Next(Event& e)
    {
        if (pos_ >= end_)
            return false;
        if (Quick(e))
            return true;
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
        e.status = status;
        if (status < 0xF0) {
            running_ = status;
            const bool oneByte = (status & 0xE0) == 0xC0; // program change, channel pressure
            e.kind = Event::Channel;
            e.data1 = DataByte();
            e.data2 = oneByte ? 0 : DataByte();
        } else if (status == 0xFF) {
            e.kind = Event::Meta;
            e.data1 = Byte(start);
            ++pos_;
            e.length = Length(start);
            e.data = file_ + pos_;
            if (e.data1 == kMetaTempo && e.length != 3)
                Fail("a tempo event of " + std::to_string(e.length) + " bytes (3 expected)", start);
            pos_ += e.length;
            if (e.data1 == kMetaEndOfTrack)
                pos_ = end_; // whatever follows in the chunk is not part of the track
        } else if (status == 0xF0 || status == 0xF7) {
            e.kind = Event::Other;
            pos_ += Length(start); // system exclusive: skipped
        } else {
            Fail("the status byte " + Hex(status) + ", which a file cannot hold", start);
        }
        return true;
    }

    uint64_t Tick() const { return tick_; }

private:
    // The usual event, checked as the general path checks it: a wait of one
    // or two bytes and a channel message, wholly inside the track. False,
    // having changed nothing, for anything else.
    bool Quick(Event& e)
    {
        if (end_ - pos_ < 5)
            return false;
        const unsigned char* p = file_ + pos_;
        uint32_t wait = p[0];
        std::size_t at = 1;
        if (wait & 0x80) {
            if (p[1] & 0x80)
                return false;
            wait = (wait & 0x7F) << 7 | p[1];
            at = 2;
        }
        unsigned char status = p[at];
        if (status < 0x80) {
            if (running_ == 0)
                return false;
            status = running_;
        } else if (status < 0xF0) {
            ++at;
        } else {
            return false;
        }
        const bool oneByte = (status & 0xE0) == 0xC0;
        const unsigned char data1 = p[at], data2 = oneByte ? 0 : p[at + 1];
        if ((data1 | data2) & 0x80)
            return false;
        tick_ += wait;
        running_ = status;
        e.kind = Event::Channel;
        e.tick = tick_;
        e.status = status;
        e.data1 = data1;
        e.data2 = data2;
        pos_ += at + (oneByte ? 1 : 2);
        return true;
    }
    [[noreturn]] void Fail(const std::string& problem, std::size_t at) const
    {
        FailLoad(*described_,
                 problem + " at byte " + std::to_string(at) + " (track " + std::to_string(index_ + 1) + ")");
    }
    unsigned char Byte(std::size_t eventStart) const
    {
        if (pos_ >= end_)
            Fail("an event runs past the end of its track", eventStart);
        return file_[pos_];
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

    const std::string* described_;
    const unsigned char* file_;
    std::size_t pos_, end_, index_;
    uint64_t tick_ = 0;
    unsigned char running_ = 0;
};

struct Chunk {
    std::size_t begin, end;
};

struct Header {
    uint16_t format = 0;
    uint16_t division = 0;
    std::vector<Chunk> tracks;
};

// The file's header and where each of its tracks lies; raises
// EFileFormatError "Cannot load <name>: ..." for what no reader takes.
Header ReadHeader(const std::string& name, std::span<const unsigned char> bytes);

// A whole file in memory.
class WholeFile {
public:
    std::span<const unsigned char> Bytes() const { return {data_.get(), size_}; }

private:
    friend WholeFile ReadWholeFile(ByteSource& in, const char* limitOf);
    struct Free {
        void operator()(unsigned char* p) const;
    };
    std::unique_ptr<unsigned char, Free> data_;
    std::size_t size_ = 0;
};
// Every byte of `in`, refusing a source beyond kMaxMidiFileSize by its
// known size or, where its size is not known (a pipe), once that many bytes
// have come: "the file is N bytes long, more than <limitOf> (1 GiB)".
WholeFile ReadWholeFile(ByteSource& in, const char* limitOf);

} // namespace formats::smf
