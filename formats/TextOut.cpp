#include "formats/TextOut.h"

#include <cmath>

namespace formats {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// Calls `put(code point, bytes)` for each well-formed sequence of `text`,
// and `put(-1, one byte)` for each byte that begins none.
template <typename Put> void Decode(std::string_view text, Put&& put)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        int32_t length = 0, code = 0, lowest = 0;
        if (c < 0x80) {
            length = 1;
            code = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
            lowest = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
            lowest = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
            lowest = 0x10000;
        }
        bool ok = length > 0 && i + static_cast<std::size_t>(length) <= n;
        for (int32_t k = 1; ok && k < length; ++k) {
            const unsigned char b = s[i + static_cast<std::size_t>(k)];
            ok = (b & 0xC0) == 0x80;
            code = (code << 6) | (b & 0x3F);
        }
        ok = ok && code >= lowest && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (!ok) {
            put(-1, text.substr(i, 1));
            ++i;
        } else {
            put(code, text.substr(i, static_cast<std::size_t>(length)));
            i += static_cast<std::size_t>(length);
        }
    }
}

} // namespace

std::string ValidUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    Decode(text, [&](int32_t code, std::string_view bytes) { out += code < 0 ? kReplacement : bytes; });
    return out;
}

std::string XmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    Decode(text, [&](int32_t code, std::string_view bytes) {
        if (code < 0 || (code < 0x20 && code != '\t' && code != '\n' && code != '\r') || code == 0xFFFE ||
            code == 0xFFFF)
            out += kReplacement;
        else if (code == '&')
            out += "&amp;";
        else if (code == '<')
            out += "&lt;";
        else if (code == '>')
            out += "&gt;";
        else if (code == '"')
            out += "&quot;";
        else if (code == '\'')
            out += "&apos;";
        else
            out += bytes;
    });
    return out;
}

std::string LilyPondString(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    Decode(text, [&](int32_t code, std::string_view bytes) {
        if (code < 0)
            out += kReplacement;
        else if (code < 0x20 || code == 0x7F)
            out += ' ';
        else if (code == '"' || code == '\\')
            out += '\\', out += static_cast<char>(code);
        else
            out += bytes;
    });
    return out;
}

std::string Decimal(double value, int places)
{
    double scale = 1;
    for (int i = 0; i < places; ++i)
        scale *= 10;
    const auto scaled = static_cast<int64_t>(std::llround(value * scale));
    const auto whole = static_cast<int64_t>(scale);
    std::string s = std::to_string(scaled / whole);
    int64_t fraction = scaled % whole;
    if (fraction != 0) {
        std::string digits = std::to_string(fraction + whole).substr(1); // leading zeros kept
        while (!digits.empty() && digits.back() == '0')
            digits.pop_back();
        s += "." + digits;
    }
    return s;
}

} // namespace formats
