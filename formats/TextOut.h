#pragma once
// Text gathered into large writes, with numbers put without printf, and
// text from outside (titles, names) made valid for the file it goes into.
// Shared by the score writers; not installed.

#include "formats/Bytes.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace formats {

class TextOut {
public:
    explicit TextOut(ByteSink& sink) : sink_(sink), piece_(new char[kPiece]), pos_(piece_), end_(piece_ + kPiece) {}
    ~TextOut() { delete[] piece_; }
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    TextOut& operator<<(std::string_view s)
    {
        while (s.size() > static_cast<std::size_t>(end_ - pos_)) {
            const auto room = static_cast<std::size_t>(end_ - pos_);
            std::memcpy(pos_, s.data(), room);
            pos_ += room;
            s.remove_prefix(room);
            Finish();
        }
        std::memcpy(pos_, s.data(), s.size());
        pos_ += s.size();
        return *this;
    }
    TextOut& operator<<(char c)
    {
        if (pos_ == end_)
            Finish();
        *pos_++ = c;
        return *this;
    }
    TextOut& operator<<(int64_t v)
    {
        Room(24);
        pos_ = std::to_chars(pos_, end_, v).ptr;
        return *this;
    }
    TextOut& operator<<(int32_t v) { return *this << int64_t{v}; }

    // Room for `size` bytes (up to kPiece), for the unchecked puts after it:
    // a note's worth of literals and numbers goes out with one check.
    void Room(std::size_t size)
    {
        if (static_cast<std::size_t>(end_ - pos_) < size)
            Finish();
    }

    // Unchecked puts into room made for them, through a pointer of its own:
    // stores through a char pointer may alias any object, so a member
    // pointer would be reloaded and stored again around every byte copied;
    // one the run alone holds stays in a register. Ends, handing the bytes
    // on, when it goes out of scope.
    class Run {
    public:
        Run(TextOut& out, std::size_t size) : out_(out)
        {
            out.Room(size);
            at_ = out.pos_;
        }
        ~Run() { out_.pos_ = at_; }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;

        template <std::size_t N> void Put(const char (&literal)[N])
        {
            std::memcpy(at_, literal, N - 1);
            at_ += N - 1;
        }
        void Put(std::string_view s)
        {
            std::memcpy(at_, s.data(), s.size());
            at_ += s.size();
        }
        void Put(int64_t v) { at_ = std::to_chars(at_, at_ + 24, v).ptr; }

    private:
        TextOut& out_;
        char* at_;
    };

    // What is held, to the sink.
    void Finish()
    {
        if (pos_ != piece_)
            sink_.Write(piece_, static_cast<std::size_t>(pos_ - piece_));
        pos_ = piece_;
    }

    static constexpr std::size_t kPiece = 64 * 1024;

private:
    ByteSink& sink_;
    char* piece_;
    char* pos_;
    char* end_;
};

// `text` as valid UTF-8: each byte that begins no well-formed sequence
// (overlong forms and surrogates included) becomes U+FFFD.
std::string ValidUtf8(std::string_view text);

// Valid UTF-8 for XML character data and attribute values: escaped, with the
// characters XML 1.0 forbids (controls other than tab, line feed and
// carriage return; U+FFFE, U+FFFF) replaced by U+FFFD.
std::string XmlText(std::string_view text);

// Valid UTF-8 inside a LilyPond string: quotes and backslashes escaped,
// control characters (line breaks too, which a string cannot hold) as spaces.
std::string LilyPondString(std::string_view text);

// A decimal with up to `places` digits after the point, trailing zeros
// dropped: 150, 112.5.
std::string Decimal(double value, int places);

} // namespace formats
