// A score as a Standard MIDI File of format 1: the conductor track (title,
// tempo map, time and key signatures), then one track per part. Each track
// is made whole in memory first, so a file too large is refused before its
// first byte.

#include "formats/ScoreWriters.h"
#include "formats/SmfEvents.h"
#include "formats/TextOut.h"

#include "platform/FileIO.h"
#include "score/Timeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace formats {
namespace {

using score::Fraction;
using Wide = score::Fraction::Wide;

constexpr int64_t kMaxDivision = smf::kMaxDivision;
constexpr int64_t kRoundedDivision = 15360; // 2^10 * 3 * 5
using smf::kMaxQuantity;

// Appends v as a variable-length quantity. Track uses it for the wait before an event and Meta for
// a payload's length; only a wait may be bridged, since the extra events would land inside a
// payload. MetaText's cut keeps texts within one quantity.
void Quantity(std::string& s, uint64_t v)
{
    // A wait longer than a quantity holds is bridged by empty text events.
    while (v > kMaxQuantity) {
        // Called with exactly the largest quantity, so the inner call skips the loop and does not
        // recurse again.
        Quantity(s, kMaxQuantity);
        s += "\xFF\x01";
        // The zero length is appended as a character of its own, because a string literal appended
        // whole would stop at its first zero byte.
        s += '\0';
        v -= kMaxQuantity;
    }
    unsigned char bytes[4];
    const int n = smf::EncodeQuantity(static_cast<uint32_t>(v), bytes);
    s.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
}

// A message of a track: a channel message's three bytes, or a meta event
// kept beside the messages (most are notes, sorted by the million).
struct Message {
    int64_t tick;
    int32_t order; // at one tick: meta first, then note-offs, then note-ons
    // An index rather than the text itself keeps the record small and cheap to move while sorting.
    int32_t meta;  // into the metas; -1 for a channel message
    std::array<char, 3> data;
    uint8_t size;
};

struct Messages {
    std::vector<Message> list;
    std::vector<std::string> metas;

    void Channel(int64_t tick, int32_t order, std::array<char, 3> data, uint8_t size)
    {
        list.push_back({tick, order, -1, data, size});
    }
    // The payload must fit one quantity, or its length would be written wrong. The index stored is
    // the size of metas before the push below, which is where the new text lands.
    void Meta(int64_t tick, unsigned char type, const std::string& payload)
    {
        std::string m("\xFF", 1);
        m += static_cast<char>(type);
        Quantity(m, payload.size());
        m += payload;
        list.push_back({tick, 0, static_cast<int32_t>(metas.size()), {}, 0});
        metas.push_back(std::move(m));
    }
    // Both go together, because the messages hold indices into metas.
    void Clear()
    {
        list.clear();
        metas.clear();
    }
};

// Sorts the messages in place, then writes each as the wait since the one before it followed by
// its bytes. Each channel message keeps its status byte. The track closes with an end-of-track
// event at `end`.
std::string Track(Messages& messages, int64_t end)
{
    std::vector<Message>& list = messages.list;
    // The sort has to be stable: messages of equal tick and order stay as they were added, so a
    // part's name comes before its program.
    std::stable_sort(list.begin(), list.end(), [](const Message& a, const Message& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::string track;
    track.reserve(list.size() * 4 + 64);
    int64_t at = 0;
    for (const Message& m : list) {
        Quantity(track, static_cast<uint64_t>(m.tick - at));
        if (m.meta >= 0)
            track += messages.metas[static_cast<std::size_t>(m.meta)];
        else
            track.append(m.data.data(), m.size);
        at = m.tick;
    }
    // The last note-off can lie past `end`, since a note is stretched to at least one tick; the
    // wait is then zero rather than negative.
    Quantity(track, static_cast<uint64_t>(std::max<int64_t>(0, end - at)));
    track += "\xFF\x2F";
    track += '\0';
    return track;
}

// Text for a meta event: valid UTF-8, cut (at a character) to what a
// quantity can say.
std::string MetaText(const std::string& text)
{
    std::string s = ValidUtf8(text);
    if (s.size() > kMaxQuantity) {
        std::size_t cut = kMaxQuantity;
        // s[cut] is the first byte to be dropped. While it is a continuation byte (10xxxxxx) the
        // cut would split a character, so it moves back to that character's lead byte.
        while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80)
            --cut;
        s.resize(cut);
    }
    return s;
}

// How long each of `count` grace notes before `e` sounds: a 32nd, or a
// quarter of `e` between them where it is short.
Fraction GraceLength(const score::Event& e, std::size_t count)
{
    // Two graces before an eighth: 1/8 divided by 8 is 1/64 each, 1/32 together, a quarter of the
    // eighth. One grace before a quarter note: 1/16 is more than 1/32, so 1/32 it is.
    return score::Min(Fraction(1, 32), e.duration / Fraction(4 * static_cast<int64_t>(count)));
}

} // namespace

void WriteMidiScore(const score::Score& score, const ScoreWriteOptions&, ByteSink& out)
{
    const score::Timeline timeline(score);
    if (timeline.BarCount() > kMaxBars)
        throw platform::EFileFormatError("The score lasts " + std::to_string(timeline.BarCount()) +
                                         " bars; a score holds " + std::to_string(kMaxBars) + " at most");
    // The division: ticks a quarter fine enough for every moment, if they fit.
    int64_t perQuarter = 1;
    // Gathers the least common multiple of the denominators, counted in quarters. An eighth
    // triplet (1/12) asks for 3 and a 16th for 4, which gives 12. Once the result passes
    // kMaxDivision it stays there, as the sign that no exact division fits, and stops growing.
    const auto need = [&](Fraction f) {
        if (perQuarter > kMaxDivision)
            return;
        const Fraction quarters = f * Fraction(4);
        perQuarter = std::lcm(perQuarter, quarters.Den());
    };
    for (const score::Tempo& t : score.tempi)
        need(t.at);
    for (const score::MeterChange& m : score.meters)
        need(m.at);
    for (const score::KeyChange& k : score.keys)
        need(k.at);
    need(score.end);
    for (const score::Part& p : score.parts)
        for (const score::Voice& v : p.voices)
            for (std::size_t i = 0, graces = 0; i < v.events.size(); ++i) {
                const score::Event& e = v.events[i];
                need(e.onset);
                need(e.duration);
                if (e.IsGrace()) {
                    ++graces;
                } else if (graces > 0) {
                    // Grace notes take their time from the note after them, so their length is
                    // known only here. The starts inside the run are sums of the onset and
                    // multiples of this length, so they fit the same division.
                    need(GraceLength(e, graces));
                    graces = 0;
                }
            }
    const int64_t division = perQuarter > kMaxDivision ? kRoundedDivision : perQuarter;
    // Rounds to the nearest tick, halves up, in wide arithmetic so that the products fit. At
    // division 15360, 3/28 of a whole note is 6582.86 ticks and becomes 6583.
    const auto tick = [&](Fraction t) {
        const Wide scaled = static_cast<Wide>(t.Num()) * 4 * division;
        return static_cast<int64_t>((2 * scaled + t.Den()) / (2 * static_cast<Wide>(t.Den())));
    };
    const int64_t endTick = tick(score.end);

    std::vector<std::string> tracks;
    Messages messages;
    if (!score.title.empty())
        messages.Meta(0, 0x03, MetaText(score.title));
    if (!score.composer.empty())
        messages.Meta(0, 0x02, MetaText(score.composer));
    for (const score::MeterChange& m : score.meters) {
        // The power of two that reaches the unit, as the file stores it: a unit of 8 gives 3.
        int32_t log2 = 0;
        while ((1 << log2) < m.signature.unit && log2 < 255)
            ++log2;
        std::string data;
        data += static_cast<char>(std::clamp(m.signature.beats, 1, 255));
        data += static_cast<char>(log2);
        // A quarter gives 24 and an eighth 12; units above 96 would give 0 and are held at 1.
        data += static_cast<char>(std::max(96 / m.signature.unit, 1)); // MIDI clocks a beat of the unit
        data += '\x08';
        messages.Meta(tick(m.at), 0x58, data);
    }
    for (const score::KeyChange& k : score.keys) {
        std::string data;
        // Stored as a signed byte: two flats, -2, become 0xFE.
        data += static_cast<char>(static_cast<int8_t>(std::clamp(k.fifths, -7, 7)));
        data += static_cast<char>(k.minor ? 1 : 0);
        messages.Meta(tick(k.at), 0x59, data);
    }
    std::vector<score::Tempo> tempi = score.tempi;
    if (tempi.empty())
        tempi.push_back({});
    for (const score::Tempo& t : tempi) {
        // Microseconds a quarter, held to the three bytes the event has. 120 a minute gives
        // 500000, written 07 A1 20.
        const auto micro = static_cast<uint32_t>(
            std::clamp<double>(std::round(60000000.0 / t.quartersPerMinute), 1, 0xFFFFFF));
        std::string data;
        data += static_cast<char>(micro >> 16);
        data += static_cast<char>(micro >> 8 & 0xFF);
        data += static_cast<char>(micro & 0xFF);
        messages.Meta(tick(t.at), 0x51, data);
    }
    tracks.push_back(Track(messages, endTick));

    for (const score::Part& part : score.parts) {
        messages.Clear();
        const auto channel = static_cast<char>(std::clamp(part.channel, 0, 15));
        messages.Meta(0, 0x03, MetaText(part.name));
        // Order 0 puts the program before the part's first note even when both fall on tick 0.
        messages.Channel(0, 0, {static_cast<char>(0xC0 | channel), static_cast<char>(std::clamp(part.program, 0, 127))},
                         2);
        for (const score::Voice& voice : part.voices) {
            // Notes sounding, by key, that a tie may lengthen.
            struct Open {
                int32_t key, velocity;
                Fraction start, end;
            };
            // `open` holds notes whose end may still move, `done` those that are final. Messages
            // are made from `done` only after the whole voice has been walked.
            std::vector<Open> open, done;
            std::vector<int32_t> continued, tied; // reused from event to event
            // One more than the index of the first grace note in the current run; 0 means there is
            // none.
            std::size_t graceStart = 0;
            const auto close = [&](const std::vector<int32_t>& kept) {
                for (auto it = open.begin(); it != open.end();) {
                    if (std::find(kept.begin(), kept.end(), it->key) == kept.end()) {
                        done.push_back(*it);
                        it = open.erase(it);
                    } else {
                        ++it;
                    }
                }
            };
            for (std::size_t i = 0; i < voice.events.size(); ++i) {
                const score::Event& e = voice.events[i];
                if (e.IsGrace()) {
                    // A grace note at another onset than the run so far starts a new run.
                    if (graceStart == 0 || voice.events[graceStart - 1].onset != e.onset)
                        graceStart = i + 1;
                    continue;
                }
                Fraction start = e.onset;
                // Grace notes before it sound a 32nd each, or a quarter of it
                // between them where it is short, from its start.
                if (graceStart > 0 && voice.events[graceStart - 1].onset == e.onset) {
                    const std::size_t first = graceStart - 1;
                    const auto count = static_cast<int64_t>(i - first);
                    const Fraction each = GraceLength(e, static_cast<std::size_t>(count));
                    // Grace notes break ties: whatever was held ends here, so the main note is
                    // struck anew after them.
                    close({});
                    for (std::size_t g = first; g < i; ++g) {
                        const Fraction at = e.onset + each * Fraction(static_cast<int64_t>(g - first));
                        for (const score::Note& n : voice.events[g].notes)
                            done.push_back({n.key, n.velocity, at, at + each});
                    }
                    // The main note gives up the time its graces took but keeps its end. An eighth
                    // after two graces starts 1/32 late and lasts 3/32.
                    start = e.onset + each * Fraction(count);
                }
                graceStart = 0;
                continued.clear();
                for (const score::Note& n : e.notes)
                    for (const Open& o : open)
                        if (o.key == n.key && o.end == e.onset)
                            continued.push_back(n.key);
                close(continued);
                for (const score::Note& n : e.notes) {
                    // A key found open is a tied note, which is lengthened without being struck
                    // again, or a key given twice in one chord, which becomes one note.
                    auto it = std::find_if(open.begin(), open.end(), [&](const Open& o) { return o.key == n.key; });
                    if (it != open.end())
                        it->end = e.End();
                    else
                        open.push_back({n.key, n.velocity, start, e.End()});
                }
                // Only the notes tied on stay open.
                tied.clear();
                for (const score::Note& n : e.notes)
                    if (n.tieToNext)
                        tied.push_back(n.key);
                close(tied);
            }
            close({});
            for (const Open& n : done) {
                // Rounding may put both ends on one tick. A note-off there would sort before its
                // own note-on, so it moves one tick later.
                const int64_t on = tick(n.start), off = std::max(tick(n.end), on + 1);
                const auto key = static_cast<char>(std::clamp(n.key, 0, 127));
                // Velocity starts at 1, because a note-on of velocity 0 means a note-off in MIDI.
                messages.Channel(on, 2, {static_cast<char>(0x90 | channel), key,
                                         static_cast<char>(std::clamp(n.velocity, 1, 127))}, 3);
                messages.Channel(off, 1, {static_cast<char>(0x80 | channel), key, '\x40'}, 3);
            }
        }
        tracks.push_back(Track(messages, endTick));
    }
    // Checked before the first write, since a chunk's length field has four bytes and the header's
    // track count two.
    for (const std::string& t : tracks)
        if (t.size() > std::numeric_limits<uint32_t>::max())
            throw platform::EFileFormatError("The score needs a track of " + std::to_string(t.size()) +
                                             " bytes, more than a Standard MIDI File holds (4 GiB)");
    if (tracks.size() > 0xFFFF)
        throw platform::EFileFormatError("The score has " + std::to_string(tracks.size() - 1) +
                                         " parts; a Standard MIDI File holds 65534 besides its first track");
    const auto count = static_cast<uint16_t>(tracks.size());
    unsigned char head[14] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 0, 0, 0};
    head[10] = static_cast<unsigned char>(count >> 8);
    head[11] = static_cast<unsigned char>(count & 0xFF);
    head[12] = static_cast<unsigned char>(division >> 8);
    head[13] = static_cast<unsigned char>(division & 0xFF);
    out.Write(head, sizeof head);
    for (std::size_t t = 0; t < count; ++t) {
        const std::string& track = tracks[t];
        const auto size = static_cast<uint32_t>(track.size());
        const unsigned char chunk[8] = {'M', 'T', 'r', 'k', static_cast<unsigned char>(size >> 24),
                                        static_cast<unsigned char>(size >> 16 & 0xFF),
                                        static_cast<unsigned char>(size >> 8 & 0xFF),
                                        static_cast<unsigned char>(size & 0xFF)};
        out.Write(chunk, sizeof chunk);
        out.Write(track.data(), track.size());
    }
}

} // namespace formats
