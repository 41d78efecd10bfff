// MusicXML in. The document streams through Qt's QXmlStreamReader in
// chunks, so a large file never sits in memory whole; parts are read into
// times relative to their measures, and placed once every part's measure
// lengths are known (the parts of a partwise file come one after another).

#include "formats/MusicXmlRead.h"

#include "formats/PhraseData.h"
#include "platform/FileIO.h"
#include "score/Timeline.h"
#include "theory/Dynamics.h"

#include <QByteArray>
#include <QString>
#include <QXmlStreamReader>

#if RSD_HAS_LIBZIP
#include <zip.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace formats {
namespace {

using score::Fraction;
using Pull = std::function<std::size_t(char* data, std::size_t size)>;

// Entities declared by the document expand at most this far in all.
constexpr int64_t kMaxEntityExpansion = int64_t{16} << 20;
constexpr int kEntityLimit = 4096; // of one reference, nested ones included (Qt's own default)
// The least that Feed asks for at a time.
constexpr std::size_t kFirstChunk = std::size_t{1} << 16;
constexpr std::size_t kMaxKeptText = 1024; // of a title, a name, a number

// ---- The document as a stream of tokens

// Feeds the reader from `pull`. Where a token spans the data given so far,
// the next chunk is as large as all of it: the reader scans a pending token
// again from its start on each chunk, so equal chunks would cost time
// quadratic in the token's length.
class Xml {
public:
    Xml(std::string described, Pull pull) : described_(std::move(described)), pull_(std::move(pull))
    {
        // Declarations and CheckExpansion count on this limit for what one reference can cost.
        xml_.setEntityExpansionLimit(kEntityLimit);
    }

    [[noreturn]] void Fail(const std::string& problem) const { FailLoad(described_, problem); }
    const std::string& Described() const { return described_; }

    // The one place tokens come from. Running out of data is an error the reader recovers from
    // once more is added, so the loop feeds it and tries again; after the source has ended, the
    // same error is final. Any other error fails at once.
    QXmlStreamReader::TokenType Next()
    {
        for (;;) {
            const QXmlStreamReader::TokenType t = xml_.readNext();
            if (t != QXmlStreamReader::Invalid) {
                // A complete token ends the stretch of data the reader has to scan again, so the
                // next one starts counting from zero.
                pending_ = 0;
                if (t == QXmlStreamReader::DTD)
                    Declarations();
                else if (t == QXmlStreamReader::EntityReference)
                    ++unresolved_;
                return t;
            }
            if (xml_.error() != QXmlStreamReader::PrematureEndOfDocumentError || ended_)
                FailXml();
            Feed();
        }
    }
    // Name and Text look into the reader's own buffers and hold only until the next token. Callers
    // compare or copy them before calling Child, Content or Skip.
    QStringView Name() const { return xml_.name(); }
    QStringView Text() const { return xml_.text(); }
    QString Attribute(const char* name) const { return xml_.attributes().value(QLatin1StringView(name)).toString(); }
    int64_t Line() const { return xml_.lineNumber(); }
    int64_t Unresolved() const { return unresolved_; }

    // Inside an element just started: its next child element (true), or
    // false at the element's end. Text, comments and the like go by.
    bool Child()
    {
        // Each child this returns must be used up, by Skip, Content or a loop of its own, before
        // the next call. Otherwise the child's end tag is taken for the parent's and the parent's
        // remaining children are lost.
        for (;;) {
            const auto t = Next();
            if (t == QXmlStreamReader::StartElement)
                return true;
            if (t == QXmlStreamReader::EndElement || t == QXmlStreamReader::EndDocument)
                return false;
        }
    }
    // The rest of the element just started, children and all.
    void Skip()
    {
        // The depth starts at 1 for the element already open and reaches 0 at its own end tag.
        for (int64_t depth = 1; depth > 0;) {
            const auto t = Next();
            if (t == QXmlStreamReader::StartElement)
                ++depth;
            else if (t == QXmlStreamReader::EndElement)
                --depth;
            else if (t == QXmlStreamReader::EndDocument)
                return;
        }
    }
    // The text of the element just started, trimmed, up to kMaxKeptText
    // characters; child elements are passed over.
    QString Content()
    {
        // Only characters at depth 1 are kept, so <a>x<b>y</b>z</a> gives "xz". Past the limit the
        // rest is still read, so the stream ends up just behind the element either way.
        QString text;
        for (int64_t depth = 1; depth > 0;) {
            const auto t = Next();
            if (t == QXmlStreamReader::StartElement)
                ++depth;
            else if (t == QXmlStreamReader::EndElement || t == QXmlStreamReader::EndDocument)
                --depth;
            else if (depth == 1 && t == QXmlStreamReader::Characters &&
                     static_cast<std::size_t>(text.size()) < kMaxKeptText)
                text += Text().left(static_cast<qsizetype>(kMaxKeptText) - text.size());
            if (t == QXmlStreamReader::EndDocument)
                break;
        }
        return text.trimmed();
    }

private:
    void Feed()
    {
        // With 64 KiB pending the next chunk is 64 KiB, then 128, then 256: the data for one long
        // token doubles each time, which keeps the total rescanning in proportion to its length.
        const std::size_t size = std::max(kFirstChunk, static_cast<std::size_t>(pending_));
        chunk_.resize(static_cast<qsizetype>(size));
        std::size_t got = 0;
        // The source may give less than asked for; only a read of nothing means its end.
        while (got < size) {
            const std::size_t n = pull_(chunk_.data() + got, size - got);
            if (n == 0) {
                ended_ = true;
                break;
            }
            got += n;
        }
        pending_ += got;
        if (pending_ > kMaxMusicXmlToken)
            Fail("one text, tag or comment in it is longer than " + std::to_string(kMaxMusicXmlToken) +
                 " bytes, which no score needs");
        // Only the new bytes are counted, and the check comes before the reader gets them, so a
        // document over the bound is refused before those references expand.
        ampersands_ += std::count(chunk_.data(), chunk_.data() + got, '&');
        CheckExpansion();
        // With nothing added, the next readNext fails again and Next, seeing ended_, reports it.
        if (got > 0)
            xml_.addData(QByteArray(chunk_.data(), static_cast<qsizetype>(got)));
    }

    // Qt never fetches an external entity: a reference to one would read as
    // nothing, so such a document is refused. Internal ones expand, each
    // reference at most kEntityLimit characters, nested ones included; since
    // each reference starts with an '&', their count bounds the whole.
    void Declarations()
    {
        for (const QXmlStreamEntityDeclaration& e : xml_.entityDeclarations()) {
            if (!e.systemId().isEmpty() || !e.publicId().isEmpty())
                Fail("its document type declares the external entity \"" + e.name().left(40).toString().toStdString() +
                     "\", which is never fetched");
            // A value that may itself hold references is charged the full limit, as its expanded
            // length is not known here; a plain one costs its own length. At the full 4096
            // characters, the 16 MiB allow 4096 ampersands.
            const int64_t value = e.value().contains(u'&') || e.value().contains(u'%') ? kEntityLimit
                                                                                       : e.value().size();
            perReference_ = std::max(perReference_, std::min<int64_t>(value, kEntityLimit));
        }
        // Ampersands that arrived in the same chunk as the declarations were counted while no cost
        // was known, so the product is checked again.
        CheckExpansion();
    }
    void CheckExpansion() const
    {
        // A document that declares no entities has a cost of 0 and may hold any number of
        // ampersands, such as those of &amp;.
        if (perReference_ > 0 && ampersands_ * perReference_ > kMaxEntityExpansion)
            Fail("the entities its document type declares could expand to more than 16 MiB");
    }

    [[noreturn]] void FailXml() const
    {
        if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            Fail("it ends before its XML does, at line " + std::to_string(xml_.lineNumber()) + ", column " +
                 std::to_string(xml_.columnNumber()));
        std::string why = xml_.errorString().toStdString();
        // The reader's message goes inside parentheses, so its closing full stop is taken off.
        while (!why.empty() && (why.back() == '.' || why.back() == ' '))
            why.pop_back();
        Fail("it is not well-formed XML at line " + std::to_string(xml_.lineNumber()) + ", column " +
             std::to_string(xml_.columnNumber()) + " (" + why + ")");
    }

    std::string described_;
    Pull pull_;
    QXmlStreamReader xml_;
    QByteArray chunk_;
    // Bytes fed since the last complete token.
    uint64_t pending_ = 0;
    bool ended_ = false;
    // Ampersands seen so far, the cost of the dearest declared entity in characters, and the
    // references the reader could not resolve.
    int64_t ampersands_ = 0, perReference_ = 0, unresolved_ = 0;
};

// ---- Values

std::optional<int64_t> WholeNumber(QStringView text, int64_t low, int64_t high)
{
    bool ok = false;
    // Empty text, stray characters and numbers past 64 bits all clear `ok`, so they end up like a
    // number out of range: no value.
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v < low || v > high)
        return std::nullopt;
    return v;
}

// An xs:decimal ("12", "-0.5", "1.25") exactly, where it has at most 12
// digits before its point and 6 after (18 in all fit 64 bits).
std::optional<Fraction> Decimal(QStringView text)
{
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'-' || text[0] == u'+')) {
        negative = text[0] == u'-';
        text = text.mid(1);
    }
    int64_t num = 0, den = 1;
    int whole = 0, fraction = 0;
    bool point = false, digits = false;
    for (const QChar c : text) {
        // A second point is not caught here and fails the digit test below.
        if (c == u'.' && !point) {
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return std::nullopt;
        // Digits are counted as written, leading zeros included, which is what keeps num and den
        // within 64 bits.
        if (point ? ++fraction > 6 : ++whole > 12)
            return std::nullopt;
        num = num * 10 + (c.unicode() - u'0');
        if (point)
            den *= 10;
        digits = true;
    }
    // A lone sign or point has no digit and is refused. "-1.25" arrives here as 125 over 100 and
    // leaves as -5/4.
    if (!digits)
        return std::nullopt;
    return Fraction(negative ? -num : num, den);
}

// 1-based numbers in the file, 0-based in the score.
std::optional<int32_t> Less1(std::optional<int64_t> v) { return v ? std::optional<int32_t>(int32_t(*v - 1)) : std::nullopt; }
std::optional<int32_t> Small(std::optional<int64_t> v) { return v ? std::optional<int32_t>(int32_t(*v)) : std::nullopt; }

std::optional<double> Number(QStringView text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    // The conversion can also yield infinity or not-a-number, which the arithmetic on tempo and
    // velocity could not use.
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// The first number in a text such as "c. 120".
std::optional<double> FirstNumber(QStringView text)
{
    // The number has to start with a digit, so the point in "c. 120" is passed over. "108-112"
    // gives 108, and "1.2.3" gives nothing.
    qsizetype from = 0;
    while (from < text.size() && !text[from].isDigit())
        ++from;
    qsizetype to = from;
    while (to < text.size() && (text[to].isDigit() || text[to] == u'.'))
        ++to;
    return to > from ? Number(text.mid(from, to - from)) : std::nullopt;
}

// A note value by name ("quarter"), in whole notes.
std::optional<Fraction> NoteValue(QStringView name)
{
    static const std::pair<const char16_t*, Fraction> kValues[] = {
        {u"maxima", Fraction(8)},        {u"long", Fraction(4)},          {u"breve", Fraction(2)},
        {u"whole", Fraction(1)},         {u"half", Fraction(1, 2)},       {u"quarter", Fraction(1, 4)},
        {u"eighth", Fraction(1, 8)},     {u"16th", Fraction(1, 16)},      {u"32nd", Fraction(1, 32)},
        {u"64th", Fraction(1, 64)},      {u"128th", Fraction(1, 128)},    {u"256th", Fraction(1, 256)},
        {u"512th", Fraction(1, 512)},    {u"1024th", Fraction(1, 1024)},
    };
    name = name.trimmed();
    for (const auto& [n, v] : kValues)
        if (name == QStringView(n))
            return v;
    return std::nullopt;
}

std::string Utf8(QStringView text) { return text.toString().toStdString(); }

// ---- What the parts hold, before they are placed in time

// A moment as a part gives it: a measure and a time from its start.
struct Place {
    // The measure counts from 0 within its part. Its start is unknown until Assemble has compared
    // the lengths of all parts.
    int32_t measure = 0;
    Fraction offset;
};

struct RawEvent {
    Place at;
    // An index into the part's voiceNames, given out by VoiceNumber.
    int32_t voice = 0; // the part's voices in the order first met
    score::Event event;
};

struct RawTempo {
    Place at;
    double quartersPerMinute;
};

struct RawKey {
    Place at;
    int32_t fifths;
    bool minor;
};

struct RawDynamic {
    Place at;
    int32_t staff;
    std::string mark;
};

struct PartInfo {
    std::string name;
    std::optional<int32_t> program, channel;
};

struct RawPart {
    PartInfo info;
    int32_t staves = 1;
    std::vector<std::string> voiceNames;
    std::vector<RawEvent> events;
    // One for each measure read, at its index: the furthest point any voice reached, not the
    // length its time signature asks for.
    std::vector<Fraction> measureLengths;
    std::map<int32_t, theory::TimeSignature> meters; // by measure
    std::vector<RawKey> keys;                        // in concert pitch
    std::vector<RawTempo> tempi;
    std::vector<RawDynamic> dynamics;
};

// What is left out or changed, counted as it is met.
enum Kind {
    kLyric, kArticulation, kOrnament, kTechnical, kSlur, kFermata, kOtherNotation, kText, kHairpin, kPedal,
    kChordSymbol, kFiguredBass, kRepeat, kEnding, kCueNote, kUnknown, kUnresolvedEntity, kOutOfRange,
    kMicrotone, kLoneGrace, kNoDuration, kBadTempo, kBadSignature, kBadKey, kGraceRest,
    kIrregularBar, kSplitVoice, kBackupPastStart, kKindCount
};
struct KindName {
    const char *one, *many;
    // True where the music was kept in altered form, false where it was dropped; Report sends the
    // count to a different list for each.
    bool changed;
};
// One entry for each Kind, in the order of the enumeration, as counts_ and this table share their
// index. A new kind needs its entry at the same place.
constexpr KindName kKinds[kKindCount] = {
    {"lyric", "lyrics", false},
    {"articulation", "articulations", false},
    {"ornament", "ornaments", false},
    {"technical mark", "technical marks", false},
    {"slur", "slurs", false},
    {"fermata", "fermatas", false},
    {"other notation", "other notations", false},
    {"text", "texts", false},
    {"hairpin", "hairpins", false},
    {"pedal mark", "pedal marks", false},
    {"chord symbol", "chord symbols", false},
    {"figured bass", "figured basses", false},
    {"repeat", "repeats", false},
    {"ending", "endings", false},
    {"cue note", "cue notes", false},
    {"element this reader does not know", "elements this reader does not know", false},
    {"entity its document type does not declare", "entities its document type does not declare", false},
    {"note beyond MIDI's range", "notes beyond MIDI's range", false},
    {"microtone (rounded to the nearest semitone)", "microtones (rounded to the nearest semitone)", true},
    {"grace note leading into nothing", "grace notes leading into nothing", false},
    {"note of no duration", "notes of no duration", false},
    {"tempo mark not between 1 and 2000 a minute", "tempo marks not between 1 and 2000 a minute", false},
    {"time signature this model cannot hold", "time signatures this model cannot hold", false},
    {"key signature beyond 7 sharps or flats", "key signatures beyond 7 sharps or flats", false},
    {"grace rest", "grace rests", false},
    {"bar not as long as its time signature (given one of its own)",
     "bars not as long as their time signature (each given one of its own)", true},
    {"voice with overlapping notes (split in two)", "voices with overlapping notes (split in two or more)", true},
    {"backup before its measure's start (held at the start)", "backups before their measure's start (held at the start)",
     true},
};

// ---- Reading

constexpr int32_t kSemitones[7] = {0, 2, 4, 5, 7, 9, 11};

// Reads in two stages. Read walks the document and fills parts_ with events placed by measure;
// Assemble then fixes the measure starts, turns those places into absolute times and sorts events
// into voices. Report is of use only after Read, when the counts are complete.
class Reader {
public:
    explicit Reader(Xml& xml) : xml_(xml) {}

    score::Score Read()
    {
        // The root element.
        for (;;) {
            const auto t = xml_.Next();
            if (t == QXmlStreamReader::StartElement)
                break;
            if (t == QXmlStreamReader::EndDocument)
                xml_.Fail("it holds no XML element");
        }
        if (xml_.Name() == u"score-timewise")
            xml_.Fail("it is a timewise MusicXML score; only partwise ones are read (as notation programs write them)");
        if (xml_.Name() != u"score-partwise")
            xml_.Fail("it is not a MusicXML score (its root element is <" + Utf8(xml_.Name().left(40)) +
                      ">, not <score-partwise>)");
        // The part list has to come before the parts, since Part looks its name and instrument up
        // as it starts.
        while (xml_.Child()) {
            const QStringView name = xml_.Name();
            if (name == u"work")
                Work();
            else if (name == u"movement-title")
                movementTitle_ = Utf8(xml_.Content());
            else if (name == u"identification")
                Identification();
            else if (name == u"credit")
                Credit();
            else if (name == u"part-list")
                PartList();
            else if (name == u"part")
                Part();
            else if (name == u"defaults" || name == u"movement-number")
                xml_.Skip();
            else
                Unknown();
        }
        // What follows the root may only be comments and the like.
        while (xml_.Next() != QXmlStreamReader::EndDocument) {
        }
        // Taken after the last token, so references anywhere in the document are included.
        Count(kUnresolvedEntity, xml_.Unresolved());
        return Assemble();
    }

    void Report(ScoreImport& report) const
    {
        for (int k = 0; k < kKindCount; ++k) {
            if (kKinds[k].changed)
                report.Changed(kKinds[k].one, kKinds[k].many, counts_[k]);
            else
                report.LeftOut(kKinds[k].one, kKinds[k].many, counts_[k]);
        }
    }

private:
    void Count(Kind kind, int64_t n = 1) { counts_[kind] += n; }
    void Unknown()
    {
        Count(kUnknown);
        xml_.Skip();
    }
    // Adds the line the reader has reached, which is at or shortly after the element at fault.
    [[noreturn]] void FailHere(const std::string& problem) const
    {
        xml_.Fail(problem + " (line " + std::to_string(xml_.Line()) + ")");
    }
    std::string PartHere() const
    {
        // Both numbers are shown from 1. Part adds its entry to parts_ before reading, so the size
        // is the number of the part being read.
        return "measure " + std::to_string(measure_ + 1) + " of part " + std::to_string(parts_.size());
    }

    // ---- Header

    void Work()
    {
        while (xml_.Child())
            if (xml_.Name() == u"work-title")
                workTitle_ = Utf8(xml_.Content());
            else
                xml_.Skip();
    }
    void Identification()
    {
        while (xml_.Child()) {
            if (xml_.Name() == u"creator" && xml_.Attribute("type") == u"composer")
                composer_ = Utf8(xml_.Content());
            else
                xml_.Skip();
        }
    }
    void Credit()
    {
        std::string type, words;
        while (xml_.Child()) {
            if (xml_.Name() == u"credit-type")
                type = Utf8(xml_.Content());
            else if (xml_.Name() == u"credit-words" && words.empty())
                words = Utf8(xml_.Content());
            else
                xml_.Skip();
        }
        // The type may stand before or after the words, so the choice waits until the element
        // ends. The first credit of each type is the one kept.
        if (type == "title" && creditTitle_.empty())
            creditTitle_ = words;
        else if (type == "composer" && creditComposer_.empty())
            creditComposer_ = words;
    }

    void PartList()
    {
        while (xml_.Child()) {
            if (xml_.Name() != u"score-part") {
                xml_.Skip(); // part groups
                continue;
            }
            // Checked before the entry is read, so the table stays bounded however long the list
            // is.
            if (infos_.size() >= static_cast<std::size_t>(kMaxMusicXmlParts))
                FailHere("its part list names more than " + std::to_string(kMaxMusicXmlParts) + " parts");
            const std::string id = Utf8(xml_.Attribute("id"));
            PartInfo info;
            while (xml_.Child()) {
                const QStringView name = xml_.Name();
                if (name == u"part-name")
                    info.name = Utf8(xml_.Content());
                else if (name == u"midi-instrument")
                    MidiInstrument(info);
                else
                    xml_.Skip();
            }
            // Where an id occurs twice, the first entry stays.
            infos_.emplace(id, std::move(info));
        }
    }
    void MidiInstrument(PartInfo& info)
    {
        // Only one instrument counts for a part. Once either number has been taken, the
        // instruments after it are passed over.
        const bool first = !info.channel && !info.program;
        while (xml_.Child()) {
            const QStringView name = xml_.Name();
            // 1 to 16 becomes 0 to 15. A number out of range leaves the channel open, and Assemble
            // then deals one out.
            if (name == u"midi-channel" && first)
                info.channel = Less1(WholeNumber(xml_.Content(), 1, 16));
            else if (name == u"midi-program" && first)
                info.program = Less1(WholeNumber(xml_.Content(), 1, 128));
            else
                xml_.Skip();
        }
    }

    // ---- A part

    void Part()
    {
        if (parts_.size() >= static_cast<std::size_t>(kMaxMusicXmlParts))
            FailHere("it has more than " + std::to_string(kMaxMusicXmlParts) + " parts");
        parts_.emplace_back();
        // The reference holds while the part is read, because parts_ grows only at the start of a
        // part.
        RawPart& part = parts_.back();
        if (const auto it = infos_.find(Utf8(xml_.Attribute("id"))); it != infos_.end())
            part.info = it->second;
        // Divisions, transposition and loudness do not carry over from the part before. A part
        // that gives a duration before divisions of its own is refused in Duration.
        divisions_.reset();
        transpose_ = 0;
        keyShift_ = 0;
        level_ = 80;
        // Raised before each measure, so the first one is 0.
        measure_ = -1;
        while (xml_.Child()) {
            if (xml_.Name() != u"measure") {
                Unknown();
                continue;
            }
            ++measure_;
            Measure(part);
        }
    }

    void Measure(RawPart& part)
    {
        // Positions count from the measure's start. A chord note cannot join an event of the
        // measure before, as lastEvent_ is cleared too.
        pos_ = 0;
        longest_ = 0;
        lastEvent_ = -1;
        while (xml_.Child()) {
            const QStringView name = xml_.Name();
            if (name == u"note")
                Note(part);
            else if (name == u"backup" || name == u"forward") {
                // Decided before the children are read, because the name no longer holds after the
                // next token.
                const bool back = name == u"backup";
                Fraction d = 0;
                while (xml_.Child())
                    if (xml_.Name() == u"duration")
                        d = Duration();
                    else
                        xml_.Skip();
                Advance(back ? -d : d);
                // After a jump in time, a chord note must not join the note from before it.
                lastEvent_ = -1;
            } else if (name == u"attributes")
                Attributes(part);
            else if (name == u"direction")
                Direction(part);
            else if (name == u"sound")
                Sound(part, pos_);
            else if (name == u"barline")
                Barline();
            else if (name == u"harmony") {
                Count(kChordSymbol);
                xml_.Skip();
            } else if (name == u"figured-bass") {
                Count(kFiguredBass);
                xml_.Skip();
            } else if (name == u"print" || name == u"grouping" || name == u"link" || name == u"bookmark" ||
                       name == u"listening")
                xml_.Skip();
            else
                Unknown();
        }
        if (part.measureLengths.size() <= static_cast<std::size_t>(measure_))
            part.measureLengths.resize(static_cast<std::size_t>(measure_) + 1);
        // The furthest point rather than the last: after a backup, a second voice may stop short
        // of the first.
        part.measureLengths[static_cast<std::size_t>(measure_)] = longest_;
    }

    // Moves the position within the measure and keeps its furthest point. Four quarters reach 1, a
    // backup of a whole note returns to 0 and a half note reaches 1/2, while longest_ stays at 1.
    void Advance(Fraction d)
    {
        pos_ += d;
        if (pos_ < 0) {
            Count(kBackupPastStart);
            pos_ = 0;
        }
        if (pos_ > kMaxMusicXmlWholeNotes)
            FailHere(PartHere() + " lasts more than " + std::to_string(kMaxMusicXmlWholeNotes) + " whole notes");
        longest_ = Max(longest_, pos_);
    }

    // A <duration> in whole notes.
    Fraction Duration()
    {
        const QString text = xml_.Content();
        if (!divisions_)
            FailHere(PartHere() + " gives a duration before its divisions");
        const auto d = Decimal(text);
        // The cap keeps the division below within what exact fractions can hold for ordinary
        // divisions.
        if (!d || *d < 0 || *d > Fraction(int64_t{1} << 40))
            FailHere(PartHere() + " has the duration \"" + Utf8(QStringView(text).left(40)) +
                     "\", which is not a number of divisions from 0 to 2^40");
        // Divisions count a quarter, so four times as many make a whole note: with 8 divisions, a
        // duration of 12 is 12/32, or 3/8. Attributes has made sure that they are above 0.
        const Fraction whole = *d / (*divisions_ * 4);
        if (whole > kMaxMusicXmlWholeNotes)
            FailHere(PartHere() + " has a duration of more than " + std::to_string(kMaxMusicXmlWholeNotes) +
                     " whole notes");
        return whole;
    }

    void Attributes(RawPart& part)
    {
        // A key comes before the transposition that says how it sounds.
        std::vector<std::pair<int64_t, bool>> keys;
        // Divisions take effect as soon as they are read, while keys wait in a list until the
        // transposition beside them is known.
        while (xml_.Child()) {
            const QStringView name = xml_.Name();
            if (name == u"divisions") {
                const QString text = xml_.Content();
                const auto d = Decimal(text);
                if (!d || *d <= 0)
                    FailHere(PartHere() + " gives divisions of \"" + Utf8(QStringView(text).left(40)) +
                             "\"; they count a quarter note, so they must be above 0");
                if (*d > kMaxMusicXmlDivisions)
                    FailHere(PartHere() + " gives more than " + std::to_string(kMaxMusicXmlDivisions) +
                             " divisions to a quarter note");
                divisions_ = *d;
            } else if (name == u"staves") {
                const QString text = xml_.Content();
                const auto n = WholeNumber(text, 1, kMaxMusicXmlStaves);
                if (!n)
                    FailHere(PartHere() + " gives \"" + Utf8(QStringView(text).left(40)) +
                             "\" staves, not 1 to " + std::to_string(kMaxMusicXmlStaves));
                // The count only grows, as a staff named by an earlier note may already have
                // raised it.
                part.staves = std::max(part.staves, static_cast<int32_t>(*n));
            } else if (name == u"key")
                Key(keys);
            else if (name == u"time")
                Time(part);
            else if (name == u"transpose")
                Transpose();
            else
                xml_.Skip(); // clefs, staff details, measure styles
        }
        for (const auto& [fifths, minor] : keys) {
            // As it sounds: a part written a tone above (B-flat clarinet)
            // names D major for the concert key of C.
            int64_t concert = fifths + keyShift_;
            // Keys 12 fifths apart sound the same, so one past the range is respelled. Five sharps
            // for a part sounding a minor third lower (shift +3) give 8, which becomes -4: A-flat
            // major.
            if (concert > 7)
                concert -= 12;
            if (concert < -7)
                concert += 12;
            // The written key is tested as well as the sounding one, since a shift could otherwise
            // bring an impossible key back into range.
            if (fifths < -7 || fifths > 7 || concert < -7 || concert > 7)
                Count(kBadKey);
            else
                part.keys.push_back({{measure_, pos_}, static_cast<int32_t>(concert), minor});
        }
    }

    void Key(std::vector<std::pair<int64_t, bool>>& keys)
    {
        const QStringView number = xml_.Attribute("number");
        const bool mine = number.isEmpty() || number == u"1";
        std::optional<int64_t> fifths;
        bool minor = false;
        while (xml_.Child()) {
            // Read over a wide range on purpose: a key of 9 sharps still reaches the check in
            // Attributes and is counted there, where a narrow range would lose it without a trace.
            if (xml_.Name() == u"fifths")
                fifths = WholeNumber(xml_.Content(), -1000, 1000);
            else if (xml_.Name() == u"mode")
                minor = xml_.Content() == u"minor";
            else
                xml_.Skip();
        }
        if (mine && fifths)
            keys.push_back({*fifths, minor});
    }

    void Time(RawPart& part)
    {
        const QStringView number = xml_.Attribute("number");
        const bool mine = number.isEmpty() || number == u"1";
        int64_t beats = 0;
        std::optional<int64_t> unit;
        // `any` stays false for a signature without beats, such as senza-misura, which is then
        // neither stored nor counted as bad.
        bool readable = true, any = false;
        while (xml_.Child()) {
            if (xml_.Name() == u"beats") {
                // "3+2" is five beats.
                for (const QString& term : xml_.Content().split(u'+')) {
                    const auto b = WholeNumber(term, 1, 1000);
                    readable = readable && b.has_value();
                    beats += b.value_or(0);
                }
                any = true;
            } else if (xml_.Name() == u"beat-type") {
                const auto u = WholeNumber(xml_.Content(), 1, 1024);
                // Several pairs add up only over one unit: 2/4 and 3/4 make 5/4, but 3/8 with 2/4
                // is not readable. The last test admits powers of two alone, which have a single
                // bit set.
                readable = readable && u && (!unit || *unit == *u) && (*u & (*u - 1)) == 0;
                unit = u;
            } else
                xml_.Skip(); // senza-misura, interchangeable
        }
        if (!mine || !any)
            return;
        if (!readable || !unit || beats < 1 || beats > 1000) {
            Count(kBadSignature);
            return;
        }
        // Stored for the whole measure, wherever in it the signature stands; a later one in the
        // same measure replaces it.
        part.meters[measure_] = theory::TimeSignature{static_cast<int32_t>(beats), static_cast<int32_t>(*unit)};
    }

    void Transpose()
    {
        int64_t chromatic = 0, octaves = 0;
        while (xml_.Child()) {
            if (xml_.Name() == u"chromatic")
                chromatic = WholeNumber(xml_.Content(), -127, 127).value_or(0);
            else if (xml_.Name() == u"octave-change")
                octaves = WholeNumber(xml_.Content(), -10, 10).value_or(0);
            else
                xml_.Skip();
        }
        // Added to each written key number in Note, so a part sounding an octave lower has -12
        // here.
        transpose_ = static_cast<int32_t>(chromatic + 12 * octaves);
        // Fifths to add to a written key for the sounding one.
        keyShift_ = static_cast<int32_t>((((chromatic * 7) % 12) + 12) % 12);
        if (keyShift_ > 6)
            keyShift_ -= 12;
    }

    void Direction(RawPart& part)
    {
        // Everything is gathered first and placed after the loop, because the offset and staff
        // come after the marks they belong to.
        Fraction offset = 0;
        int32_t staff = 1;
        std::vector<std::string> marks;
        std::optional<double> metronome, soundTempo;
        std::optional<int32_t> soundLevel;
        while (xml_.Child()) {
            const QStringView name = xml_.Name();
            if (name == u"direction-type") {
                while (xml_.Child()) {
                    const QStringView type = xml_.Name();
                    if (type == u"dynamics")
                        Marks(marks);
                    else if (type == u"metronome")
                        metronome = Metronome();
                    else if (type == u"words") {
                        Count(kText);
                        xml_.Skip();
                    } else if (type == u"wedge") {
                        // A hairpin has an element at either end; passing over the stop keeps it
                        // from counting twice.
                        if (xml_.Attribute("type") != u"stop")
                            Count(kHairpin);
                        xml_.Skip();
                    } else if (type == u"pedal") {
                        if (xml_.Attribute("type") == u"start")
                            Count(kPedal);
                        xml_.Skip();
                    } else
                        xml_.Skip(); // rehearsal marks, segno, brackets, ...
                }
            } else if (name == u"offset") {
                if (divisions_)
                    if (const auto d = Decimal(xml_.Content()); d && d->Num() > -(int64_t{1} << 40) &&
                                                                d->Num() < (int64_t{1} << 40))
                        offset = *d / (*divisions_ * 4);
            } else if (name == u"staff") {
                staff = static_cast<int32_t>(StaffNumber(part));
            } else if (name == u"sound") {
                const SoundValues s = SoundOf();
                soundTempo = s.tempo;
                soundLevel = s.level;
            } else
                xml_.Skip();
        }
        // An offset may point back before the measure, where a Place cannot go, so it is held at
        // the measure's start.
        const Place at{measure_, Max(Fraction(0), pos_ + offset)};
        for (std::string& mark : marks) {
            // level_ is the velocity for the notes read from here on, in every voice of the part.
            // A mark with no velocity of its own is kept but leaves the level as it was.
            if (const auto level = theory::VelocityOfMark(mark))
                level_ = *level;
            part.dynamics.push_back({at, staff, std::move(mark)});
        }
        // A level given for playback overrides the one its printed mark stands for.
        if (soundLevel)
            level_ = *soundLevel;
        // The tempo meant for playback goes before the printed metronome mark.
        if (const auto tempo = soundTempo ? soundTempo : metronome)
            AddTempo(part, at, *tempo);
    }

    void AddTempo(RawPart& part, Place at, double quartersPerMinute)
    {
        // Written as a negated range, so that a value which is not a number is refused too.
        if (!(quartersPerMinute >= 1 && quartersPerMinute <= 2000)) {
            Count(kBadTempo);
            return;
        }
        part.tempi.push_back({at, quartersPerMinute});
    }

    // Quarters a minute from beat-unit (with dots) and per-minute; none
    // for a metric modulation (a note value = another).
    std::optional<double> Metronome()
    {
        std::optional<Fraction> unit;
        int dots = 0, units = 0;
        std::optional<double> perMinute;
        while (xml_.Child()) {
            const QStringView name = xml_.Name();
            if (name == u"beat-unit") {
                unit = NoteValue(xml_.Content());
                ++units;
            } else if (name == u"beat-unit-dot") {
                ++dots;
                xml_.Skip();
            } else if (name == u"per-minute")
                perMinute = FirstNumber(xml_.Content());
            else
                xml_.Skip();
        }
        // Two note values mean one is set equal to another, which gives no speed by itself.
        if (!unit || !perMinute || units != 1)
            return std::nullopt;
        // Each dot adds half of what was added before. A dotted quarter is 1/4 + 1/8 = 3/8, or 1.5
        // quarters, so 80 a minute becomes 120 quarters a minute. Dots past the fourth are
        // ignored.
        double whole = unit->ToDouble(), add = whole;
        for (int i = 0; i < dots && i < 4; ++i)
            whole += add /= 2;
        return *perMinute * whole * 4;
    }

    struct SoundValues {
        std::optional<double> tempo;
        std::optional<int32_t> level;
    };
    // A <sound> element's tempo (quarters a minute) and dynamics (a
    // percentage of velocity 90).
    SoundValues SoundOf()
    {
        SoundValues s;
        if (const QStringView t = xml_.Attribute("tempo"); !t.isEmpty())
            s.tempo = Number(t).value_or(0);
        if (const QStringView d = xml_.Attribute("dynamics"); !d.isEmpty())
            if (const auto v = Number(d))
                s.level = Velocity(*v);
        xml_.Skip();
        return s;
    }
    void Sound(RawPart& part, Fraction at)
    {
        const SoundValues s = SoundOf();
        if (s.level)
            level_ = *s.level;
        if (s.tempo)
            AddTempo(part, {measure_, at}, *s.tempo);
    }
    static int32_t Velocity(double percent)
    {
        // 100 percent gives 90 and 50 gives 45. The inner clamp keeps the rounding within range
        // for huge inputs; the outer one holds the result to 1 to 127, so that 0 percent still
        // gives a note-on.
        return static_cast<int32_t>(std::clamp(std::lround(std::clamp(percent, 0.0, 1000.0) * 0.9), 1L, 127L));
    }

    void Marks(std::vector<std::string>& marks)
    {
        while (xml_.Child()) {
            if (xml_.Name() == u"other-dynamics")
                marks.push_back(Utf8(xml_.Content()));
            else {
                // The element's own name is the mark, as in <mf/>. It is copied before Skip moves
                // the reader on.
                marks.push_back(Utf8(xml_.Name().left(16)));
                xml_.Skip();
            }
        }
    }

    void Barline()
    {
        while (xml_.Child()) {
            // Only the closing half of a repeat is counted, so a pair counts once.
            if (xml_.Name() == u"repeat" && xml_.Attribute("direction") == u"backward")
                Count(kRepeat);
            else if (xml_.Name() == u"ending" && xml_.Attribute("type") == u"start")
                Count(kEnding);
            xml_.Skip();
        }
    }

    int64_t StaffNumber(RawPart& part)
    {
        const QString text = xml_.Content();
        const auto n = WholeNumber(text, 1, kMaxMusicXmlStaves);
        if (!n)
            FailHere(PartHere() + " names staff \"" + Utf8(QStringView(text).left(40)) + "\", not 1 to " +
                     std::to_string(kMaxMusicXmlStaves));
        // A note may name a staff beyond those declared; the part then gets that many.
        part.staves = std::max(part.staves, static_cast<int32_t>(*n));
        return *n;
    }

    // The index of a voice by name, adding the name when it is new. The search is linear, over a
    // list bounded by the check below.
    int32_t VoiceNumber(RawPart& part, const std::string& name)
    {
        auto& names = part.voiceNames;
        const auto it = std::find(names.begin(), names.end(), name);
        if (it != names.end())
            return static_cast<int32_t>(it - names.begin());
        if (names.size() >= static_cast<std::size_t>(kMaxMusicXmlVoices))
            FailHere(PartHere() + " has more than " + std::to_string(kMaxMusicXmlVoices) + " voices");
        names.push_back(name);
        return static_cast<int32_t>(names.size() - 1);
    }

    // ---- A note

    void Note(RawPart& part)
    {
        // The children are collected first and judged after the loop, since what a note means
        // depends on several of them together: grace, chord, rest, duration.
        bool grace = false, cue = false, chord = false, rest = false, pitched = false, accent = false;
        bool tieStart = false, tupletStart = false, tupletStop = false;
        int32_t step = 0, octave = 4, staff = 1;
        // A grace note that gives no readable type is taken for an eighth.
        Fraction alter = 0, duration = 0, graceValue(1, 8);
        std::string voice = "1";
        std::optional<int32_t> actual, normal;
        std::vector<std::string> marks;
        std::optional<int32_t> level;
        if (const QStringView d = xml_.Attribute("dynamics"); !d.isEmpty())
            if (const auto v = Number(d))
                level = Velocity(*v);
        const auto stepOf = [](QStringView s) -> std::optional<int32_t> {
            static const char16_t kLetters[] = u"CDEFGAB";
            for (int32_t i = 0; i < 7; ++i)
                if (s.trimmed() == QStringView(kLetters + i, 1))
                    return i;
            return std::nullopt;
        };
        while (xml_.Child()) {
            const QStringView name = xml_.Name();
            if (name == u"grace") {
                grace = true;
                xml_.Skip();
            } else if (name == u"cue") {
                cue = true;
                xml_.Skip();
            } else if (name == u"chord") {
                chord = true;
                xml_.Skip();
            } else if (name == u"pitch" || name == u"unpitched") {
                // Unpitched notes sound where they are written.
                pitched = true;
                while (xml_.Child()) {
                    const QStringView field = xml_.Name();
                    if (field == u"step" || field == u"display-step")
                        step = stepOf(xml_.Content()).value_or(-1);
                    else if (field == u"octave" || field == u"display-octave")
                        octave = static_cast<int32_t>(WholeNumber(xml_.Content(), 0, 9).value_or(-100));
                    else if (field == u"alter")
                        alter = Decimal(xml_.Content()).value_or(Fraction(100)); // refused below
                    else
                        xml_.Skip();
                }
            } else if (name == u"rest") {
                rest = true;
                xml_.Skip();
            } else if (name == u"duration")
                duration = Duration();
            else if (name == u"tie") {
                // A tie may be given as <tie>, as <tied> among the notations, or both; either one
                // is enough.
                tieStart = tieStart || xml_.Attribute("type") == u"start";
                xml_.Skip();
            } else if (name == u"voice")
                voice = Utf8(xml_.Content().left(40));
            else if (name == u"type") {
                // Used for grace notes only; the length of other notes comes from their duration.
                if (const auto v = NoteValue(xml_.Content()))
                    graceValue = *v;
            } else if (name == u"time-modification") {
                while (xml_.Child()) {
                    if (xml_.Name() == u"actual-notes")
                        actual = Small(WholeNumber(xml_.Content(), 1, 1000));
                    else if (xml_.Name() == u"normal-notes")
                        normal = Small(WholeNumber(xml_.Content(), 1, 1000));
                    else
                        xml_.Skip();
                }
            } else if (name == u"staff")
                staff = static_cast<int32_t>(StaffNumber(part));
            else if (name == u"notations")
                Notations(tieStart, tupletStart, tupletStop, accent, marks);
            else if (name == u"lyric") {
                Count(kLyric);
                xml_.Skip();
            } else if (name == u"instrument" || name == u"accidental" || name == u"stem" || name == u"notehead" ||
                       name == u"notehead-text" || name == u"beam" || name == u"dot" || name == u"play" ||
                       name == u"listen" || name == u"footnote" || name == u"level")
                xml_.Skip();
            else
                Unknown();
        }
        // Where it stands: a chord note with the note before it.
        const Fraction onset = chord ? lastOnset_ : pos_;
        // A chord note shares the time of the note before it, and a grace note takes none, so
        // neither moves the position.
        if (!chord) {
            lastOnset_ = pos_;
            // Time passes before any of the refusals below, so a note that is left out still
            // leaves its gap and what follows keeps its place.
            if (!grace)
                Advance(duration);
        }
        const Place at{measure_, onset};
        for (std::string& mark : marks) {
            if (const auto l = theory::VelocityOfMark(mark))
                level_ = *l;
            // The mark is kept even where its note is then left out.
            part.dynamics.push_back({at, staff, std::move(mark)});
        }
        const auto skip = [&](Kind kind) {
            Count(kind);
            // Without this, a chord note after one left out would join an older event, at the
            // wrong time. It starts an event of its own instead.
            lastEvent_ = -1;
        };
        if (cue)
            return skip(kCueNote);
        if (grace && rest)
            return skip(kGraceRest);
        if (!grace && duration == 0)
            return skip(kNoDuration);

        std::optional<score::Note> note;
        if (!rest) {
            if (!pitched)
                return skip(kOutOfRange);
            // Quarter tones and the like sound at the nearest semitone.
            const int64_t semitones = (alter + Fraction(1, 2)).Floor();
            // Written C in octave 4 gives 12 x 5 + 0 = 60, and written D4 on a part sounding two
            // semitones lower gives 62 - 2 = 60. The alteration was rounded with halves going up:
            // 1/2 becomes 1 and -1/2 becomes 0.
            const int64_t key = int64_t{12} * (octave + 1) + (step >= 0 ? kSemitones[step] : 0) + semitones + transpose_;
            // Also turns away the out-of-range values given to unreadable fields above. A step of
            // -1 never reaches the table of semitones.
            if (step < 0 || octave < 0 || alter > 12 || alter < -12 || key < 0 || key > 127) {
                Count(kOutOfRange);
                lastEvent_ = -1;
                return;
            }
            // Counted only once the note is known to be kept, so that no note is reported both as
            // rounded and as left out.
            if (!alter.IsWhole())
                Count(kMicrotone);
            note = score::Note{};
            note->key = static_cast<int32_t>(key);
            // A spelling holds at most a double sharp or flat. Beyond that, or for a microtone,
            // the note has only its key.
            if (alter.IsWhole() && alter >= -2 && alter <= 2)
                note->spelled = score::Spelled{step, static_cast<int32_t>(alter.Num())};
            note->velocity = level.value_or(level_);
            note->tieToNext = tieStart;
            note->accent = accent;
        }

        // A chord note joins the event before it, where it is a note of the
        // same kind.
        if (chord && lastEvent_ >= 0 && note) {
            RawEvent& last = part.events[static_cast<std::size_t>(lastEvent_)];
            if (!last.event.IsRest() && last.event.IsGrace() == grace) {
                last.event.notes.push_back(*note);
                return;
            }
        }
        RawEvent e;
        e.at = at;
        // Voices are numbered only when an event is made, so a voice whose notes were all left out
        // takes up no number.
        e.voice = VoiceNumber(part, voice);
        // A grace note has no duration of its own, whatever the file gave; its written value is
        // kept in graceValue.
        e.event.duration = grace ? Fraction(0) : duration;
        e.event.staff = staff;
        e.event.graceValue = grace ? graceValue : Fraction(0);
        if (note)
            e.event.notes.push_back(*note);
        // A ratio of equal numbers changes nothing and is not kept as a tuplet.
        if (actual && normal && *actual != *normal)
            e.event.tuplet = score::Tuplet{*actual, *normal, tupletStart, tupletStop};
        part.events.push_back(std::move(e));
        // An index, because a pointer would not survive the vector's growth.
        lastEvent_ = static_cast<int64_t>(part.events.size() - 1);
    }

    // The flags are only ever set here, never cleared, so several <notations> in one note add up
    // with its <tie>.
    void Notations(bool& tieStart, bool& tupletStart, bool& tupletStop, bool& accent, std::vector<std::string>& marks)
    {
        while (xml_.Child()) {
            const QStringView name = xml_.Name();
            if (name == u"tied") {
                tieStart = tieStart || xml_.Attribute("type") == u"start";
                xml_.Skip();
            } else if (name == u"tuplet") {
                tupletStart = tupletStart || xml_.Attribute("type") == u"start";
                tupletStop = tupletStop || xml_.Attribute("type") == u"stop";
                xml_.Skip();
            } else if (name == u"articulations") {
                while (xml_.Child()) {
                    // The accent is the one articulation a note can hold; the others are counted
                    // as left out.
                    if (xml_.Name() == u"accent")
                        accent = true;
                    else
                        Count(kArticulation);
                    xml_.Skip();
                }
            } else if (name == u"dynamics")
                Marks(marks);
            else if (name == u"slur") {
                if (xml_.Attribute("type") == u"start")
                    Count(kSlur);
                xml_.Skip();
            } else if (name == u"ornaments" || name == u"technical") {
                // Chosen before the loop, as the name does not outlast the next token.
                const Kind kind = name == u"ornaments" ? kOrnament : kTechnical;
                while (xml_.Child()) {
                    if (xml_.Name() != u"accidental-mark")
                        Count(kind);
                    xml_.Skip();
                }
            } else if (name == u"fermata") {
                Count(kFermata);
                xml_.Skip();
            } else {
                Count(kOtherNotation); // arpeggios, glissandos, slides...
                xml_.Skip();
            }
        }
    }

    // ---- The score, once every part is read

    score::Score Assemble()
    {
        // The order matters: measure lengths and starts come first, because `when` and Voices
        // place everything else by them.
        score::Score s;
        s.title = !workTitle_.empty() ? workTitle_ : !movementTitle_.empty() ? movementTitle_ : creditTitle_;
        s.composer = !composer_.empty() ? composer_ : creditComposer_;

        // Each measure is as long as the longest of its parts; a measure no
        // part fills is a bar of its time signature.
        std::size_t measures = 0;
        for (const RawPart& p : parts_)
            measures = std::max(measures, p.measureLengths.size());
        std::map<int32_t, theory::TimeSignature> given;
        for (const RawPart& p : parts_)
            for (const auto& [m, sig] : p.meters)
                given.emplace(m, sig); // the first part's, where parts disagree
        // One more than there are measures, so the last entry is the end of the score and each
        // measure has a start and an end.
        std::vector<Fraction> starts(measures + 1);
        theory::TimeSignature written;
        std::optional<theory::TimeSignature> current;
        // Adds a signature only where it differs from the one in force, so bars that repeat it add
        // nothing.
        const auto meterAt = [&](Fraction at, theory::TimeSignature sig) {
            if (!current || !(*current == sig))
                s.meters.push_back({at, sig});
            current = sig;
        };
        for (std::size_t m = 0; m < measures; ++m) {
            // `written` is what the file last asked for and `current` what the score last got.
            // They part at an irregular bar, and the next regular bar puts the written signature
            // back.
            if (const auto it = given.find(static_cast<int32_t>(m)); it != given.end())
                written = it->second;
            const Fraction bar = score::BarLengthOf(written);
            Fraction length = 0;
            for (const RawPart& p : parts_)
                if (m < p.measureLengths.size())
                    length = Max(length, p.measureLengths[m]);
            if (length == 0)
                length = bar;
            const bool first = m == 0, last = m + 1 == measures;
            // A short first measure is a pickup and keeps the written signature; so does a short
            // last measure below. Neither counts as irregular.
            if (first && length < bar) {
                s.pickup = length;
                meterAt(0, written);
            } else if (length == bar || (last && length < bar)) {
                meterAt(starts[m], written);
            } else {
                // A 4/4 bar filled with five quarters gets 5/4 for itself.
                Count(kIrregularBar);
                meterAt(starts[m], SignatureOfLength(length, written.unit));
                // Taken again from the signature, which may have been rounded up and so last
                // longer than the notes.
                length = score::BarLengthOf(*current);
            }
            starts[m + 1] = starts[m] + length;
            if (starts[m + 1] > kMaxMusicXmlWholeNotes)
                xml_.Fail("it lasts more than " + std::to_string(kMaxMusicXmlWholeNotes) + " whole notes");
        }
        s.end = starts[measures];
        // Held to the end of the score, since a direction's offset can reach past the last
        // measure.
        const auto when = [&](Place p) { return Min(starts[static_cast<std::size_t>(p.measure)] + p.offset, s.end); };

        // Tempo from any part, the first part's where two mark one moment.
        std::vector<score::Tempo> tempi;
        for (const RawPart& p : parts_)
            for (const RawTempo& t : p.tempi)
                tempi.push_back({when(t.at), t.quartersPerMinute});
        // Stable, so at one moment the tempo of the earlier part comes first; the loop below keeps
        // that one and drops the others.
        std::stable_sort(tempi.begin(), tempi.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
        for (const score::Tempo& t : tempi)
            if (s.tempi.empty() || t.at > s.tempi.back().at) {
                // Up to a first mark that comes later, the score runs at 120.
                if (s.tempi.empty() && t.at > 0)
                    s.tempi.push_back({0, 120});
                s.tempi.push_back(t);
            }
        // Keys from the first part that has any.
        for (const RawPart& p : parts_) {
            if (p.keys.empty())
                continue;
            for (const RawKey& k : p.keys) {
                const score::KeyChange change{when(k.at), k.fifths, k.minor};
                // Up to a first key that comes later, the score has no sharps or flats.
                if (s.keys.empty() && change.at > 0)
                    s.keys.push_back({0, 0, false});
                // Of two keys at one moment the later one stands; after that, a key equal to the
                // one in force is dropped.
                if (!s.keys.empty() && s.keys.back().at == change.at)
                    s.keys.back() = change;
                else if (s.keys.empty() || s.keys.back().fifths != change.fifths || s.keys.back().minor != change.minor)
                    s.keys.push_back(change);
            }
            break;
        }

        int32_t channel = 0;
        for (RawPart& raw : parts_) {
            score::Part part;
            part.name = raw.info.name;
            part.program = raw.info.program.value_or(0);
            // The counter moves on for each part, even one that names its channel, and steps from
            // 8 to 10 and from 15 to 0. From the sixteenth part on, channels are shared.
            part.channel = raw.info.channel.value_or(channel);
            channel = (channel + 1) % 16;
            if (channel == 9) // the drums' channel, for parts that name none
                channel = 10;
            part.staves = raw.staves;
            for (const RawDynamic& d : raw.dynamics)
                part.dynamics.push_back({when(d.at), d.staff, d.mark});
            std::stable_sort(part.dynamics.begin(), part.dynamics.end(),
                             [](const auto& a, const auto& b) { return a.at < b.at; });
            Voices(raw, part, starts);
            s.parts.push_back(std::move(part));
        }
        return s;
    }

    // The smallest signature of `length` with a unit of at least `unit`.
    theory::TimeSignature SignatureOfLength(Fraction length, int32_t unit)
    {
        int64_t u = unit;
        // A length of 7/8 with unit 4 gives 3.5, so the unit doubles to 8 and the result is 7/8. A
        // length of 5/12 never comes out whole, so it stops at 1024 and 426.67 becomes 427 beats.
        while (!(length * Fraction(u)).IsWhole() && u < 1024)
            u *= 2;
        const int64_t beats = -(-(length * Fraction(u))).Floor(); // rounded up where no unit holds it
        return {static_cast<int32_t>(std::max<int64_t>(beats, 1)), static_cast<int32_t>(u)};
    }

    // A part's events placed in time, voice by voice, each voice in order;
    // where one overlaps what comes before it in its voice, it goes to the
    // first further voice it fits in. A grace note goes with the event it
    // leads into.
    void Voices(RawPart& raw, score::Part& part, const std::vector<Fraction>& starts)
    {
        // At least one, so a part without events still gets an empty voice.
        const std::size_t named = std::max<std::size_t>(raw.voiceNames.size(), 1);
        // These point into raw.events, which must not grow or shrink until the events have been
        // moved out.
        std::vector<std::vector<RawEvent*>> byVoice(named);
        for (RawEvent& e : raw.events) {
            e.event.onset = starts[static_cast<std::size_t>(e.at.measure)] + e.at.offset;
            byVoice[static_cast<std::size_t>(e.voice)].push_back(&e);
        }
        std::vector<score::Voice> extra;
        part.voices.resize(named);
        for (std::size_t v = 0; v < named; ++v) {
            auto& events = byVoice[v];
            // Stable, so at one onset grace notes stay ahead of the event they were written
            // before.
            std::stable_sort(events.begin(), events.end(),
                             [](const RawEvent* a, const RawEvent* b) { return a->event.onset < b->event.onset; });
            bool split = false;
            for (std::size_t i = 0; i < events.size();) {
                // A unit: grace notes, then the event they lead into.
                std::size_t j = i;
                while (j < events.size() && events[j]->event.IsGrace())
                    ++j;
                const bool leads = j < events.size();
                std::size_t from = i;
                if (leads) {
                    const Fraction onset = events[j]->event.onset;
                    // The events are in order of onset, so graces that belong to an earlier moment
                    // come first. Moving `from` past each of them leaves the run that shares the
                    // main event's onset.
                    for (std::size_t g = i; g < j; ++g)
                        if (events[g]->event.onset != onset) {
                            Count(kLoneGrace);
                            from = g + 1;
                        }
                } else {
                    // Graces at the end of a voice have nothing to lead into; all of them are
                    // dropped and the voice is done.
                    Count(kLoneGrace, static_cast<int64_t>(j - i));
                    break;
                }
                const Fraction onset = events[j]->event.onset;
                score::Voice* into = nullptr;
                const auto fits = [&](const score::Voice& voice) {
                    // Touching is no overlap: an event may start exactly where the one before it
                    // ends.
                    return voice.events.empty() || voice.events.back().End() <= onset;
                };
                if (fits(part.voices[v]))
                    into = &part.voices[v];
                else {
                    split = true;
                    // The further voices serve the whole part, so overlaps from different named
                    // voices may share one.
                    for (score::Voice& x : extra)
                        if (fits(x)) {
                            into = &x;
                            break;
                        }
                    if (into == nullptr) {
                        if (named + extra.size() >= static_cast<std::size_t>(kMaxMusicXmlVoices))
                            xml_.Fail("part " + std::to_string(&raw - parts_.data() + 1) + " has more than " +
                                      std::to_string(kMaxMusicXmlVoices) + " voices sounding at once");
                        extra.emplace_back();
                        // Taken after the growth, which may have moved the others; `into` is found
                        // anew for each unit and so never goes stale.
                        into = &extra.back();
                    }
                }
                // The graces move with their main event, so a split never separates them.
                for (std::size_t k = from; k <= j; ++k)
                    into->events.push_back(std::move(events[k]->event));
                i = j + 1;
            }
            if (split)
                Count(kSplitVoice);
        }
        // Added only now, so the named voices keep their indices and the further ones follow.
        for (score::Voice& x : extra)
            part.voices.push_back(std::move(x));
        // The events have been moved out above, so what is left here must not be read again.
        raw.events = {};
    }

    Xml& xml_;
    // By the part's id in the part list.
    std::map<std::string, PartInfo> infos_;
    std::vector<RawPart> parts_;
    std::string workTitle_, movementTitle_, creditTitle_, composer_, creditComposer_;
    int64_t counts_[kKindCount] = {};
    // The part being read.
    std::optional<Fraction> divisions_;
    int32_t transpose_ = 0, keyShift_ = 0, level_ = 80, measure_ = -1;
    // Where the next note goes, the furthest point reached, and where the last note that was not a
    // chord note began, each from the measure's start.
    Fraction pos_, longest_, lastOnset_;
    // The event a chord note may join, as an index into the part's events; -1 where there is none.
    int64_t lastEvent_ = -1;
};

score::Score ReadDocument(const std::string& described, Pull pull, ScoreImport* report)
{
    // The reader keeps a reference to this, so it has to be declared first and outlive it.
    Xml xml(described, std::move(pull));
    Reader reader(xml);
    score::Score s;
    try {
        s = reader.Read();
        // Checked inside the try, so a score that breaks the model's rules is reported as a
        // problem of the file, by its name.
        score::Check(s);
    } catch (const score::ETimeOverflow&) {
        FailLoad(described, "its durations do not add up in exact time (their divisions are too fine)");
    } catch (const std::invalid_argument& e) {
        FailLoad(described, std::string("it makes no valid score (") + e.what() + ")");
    } catch (const std::bad_alloc&) {
        FailLoadForMemory(described);
    }
    // Reached only on success; after a failure the caller's report is untouched.
    if (report)
        reader.Report(*report);
    return s;
}

// ---- Compressed MusicXML

#if RSD_HAS_LIBZIP
struct ZipDeleter {
    // Closes the archive without writing anything back.
    void operator()(zip_t* z) const { zip_discard(z); }
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

class Archive {
public:
    Archive(std::string described, std::vector<unsigned char> bytes)
        : described_(std::move(described)), bytes_(std::move(bytes))
    {
        zip_error_t error;
        zip_error_init(&error);
        // The 0 leaves the buffer ours: libzip neither copies nor frees it, so bytes_ has to live
        // as long as zip_.
        zip_source_t* source = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &error);
        if (source == nullptr)
            FailLoadForMemory(described_);
        zip_.reset(zip_open_from_source(source, ZIP_RDONLY, &error));
        if (!zip_) {
            // Opening takes over the source only when it succeeds, so here it is still ours to
            // free.
            zip_source_free(source);
            // Copied before the error is released, as the text belongs to it.
            const std::string why = zip_error_strerror(&error);
            zip_error_fini(&error);
            FailLoad(described_, "it is not a readable .mxl archive (" + why + ")");
        }
        zip_error_fini(&error);
    }

    // The entry's index, or none.
    std::optional<zip_uint64_t> Find(const std::string& name) const
    {
        const zip_int64_t i = zip_name_locate(zip_.get(), name.c_str(), 0);
        return i < 0 ? std::nullopt : std::optional<zip_uint64_t>(static_cast<zip_uint64_t>(i));
    }
    // The first entry, outside META-INF, named as a score is.
    std::optional<zip_uint64_t> FirstScore() const
    {
        const zip_int64_t n = zip_get_num_entries(zip_.get(), 0);
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* name = zip_get_name(zip_.get(), static_cast<zip_uint64_t>(i), 0);
            // An entry's name can be null, which then matches no ending.
            const std::string_view v = name ? name : "";
            if (!v.starts_with("META-INF/") && (v.ends_with(".xml") || v.ends_with(".musicxml")))
                return static_cast<zip_uint64_t>(i);
        }
        return std::nullopt;
    }

    // The entry, streamed through `read` as it inflates; what it claims is
    // checked first, and what it gives as it comes.
    void Open(zip_uint64_t index, uint64_t limit)
    {
        zip_stat_t st;
        zip_stat_init(&st);
        // Both sizes are needed for the checks below, so an entry without them is refused.
        if (zip_stat_index(zip_.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
            !(st.valid & ZIP_STAT_COMP_SIZE))
            FailLoad(described_, "its archive does not say how large its score is");
        name_ = st.name ? st.name : "";
        if (st.size > limit)
            FailLoad(described_, "its score \"" + Shown() + "\" would unpack to " + std::to_string(st.size) +
                                     " bytes, more than " + std::to_string(limit));
        // Small entries are exempt up to 1 MiB, since short repetitive text can pack very tightly.
        // The packed size counts as at least 1, so an entry claiming 0 cannot pass any size.
        if (st.size > kMaxMusicXmlRatio * std::max<uint64_t>(st.comp_size, 1) && st.size > (uint64_t{1} << 20))
            FailLoad(described_, "its score \"" + Shown() + "\" would unpack to " + std::to_string(st.size) +
                                     " bytes from " + std::to_string(st.comp_size) + ", more than " +
                                     std::to_string(kMaxMusicXmlRatio) + " times as many");
        claimed_ = st.size;
        limit_ = limit;
        given_ = 0;
        // Replaces the entry opened before, so one is read at a time: first the container, then
        // the score.
        file_.reset(zip_fopen_index(zip_.get(), index, 0));
        if (!file_)
            FailLoad(described_, "its score \"" + Shown() + "\" cannot be unpacked (" +
                                     zip_strerror(zip_.get()) + ")");
    }
    std::size_t Read(char* data, std::size_t size)
    {
        // One byte past the claim shows an entry that lies about its size.
        size = static_cast<std::size_t>(std::min<uint64_t>(size, claimed_ + 1 - given_));
        if (size == 0)
            return 0;
        const zip_int64_t n = zip_fread(file_.get(), data, size);
        if (n < 0)
            FailLoad(described_, "its score \"" + Shown() + "\" cannot be unpacked (" +
                                     zip_file_strerror(file_.get()) + ")");
        given_ += static_cast<uint64_t>(n);
        if (given_ > claimed_ || given_ > limit_)
            FailLoad(described_, "its score \"" + Shown() + "\" unpacks to more than the " +
                                     std::to_string(claimed_) + " bytes it claims");
        return static_cast<std::size_t>(n);
    }
    std::string Shown() const { return name_.substr(0, 80); }

private:
    std::string described_;
    // Members go in reverse order, so the open entry is closed first, then the archive, and the
    // bytes that both read from last.
    std::vector<unsigned char> bytes_;
    std::unique_ptr<zip_t, ZipDeleter> zip_;
    std::unique_ptr<zip_file_t, ZipDeleter> file_;
    std::string name_;
    uint64_t claimed_ = 0, limit_ = 0, given_ = 0;
};

// The score's name in META-INF/container.xml: its first rootfile.
std::optional<std::string> RootFile(Archive& archive, const std::string& described)
{
    const auto index = archive.Find("META-INF/container.xml");
    if (!index)
        return std::nullopt;
    // The container only names a file, so it may unpack to 1 MiB at most.
    archive.Open(*index, uint64_t{1} << 20);
    Xml xml(described + "'s META-INF/container.xml", [&](char* d, std::size_t n) { return archive.Read(d, n); });
    for (;;) {
        const auto t = xml.Next();
        if (t == QXmlStreamReader::EndDocument)
            return std::nullopt;
        if (t == QXmlStreamReader::StartElement && xml.Name() == u"rootfile")
            return Utf8(xml.Attribute("full-path"));
    }
}

score::Score ReadArchive(ByteSource& in, std::vector<unsigned char> bytes, ScoreImport* report)
{
    const std::string described = in.Described();
    Archive archive(described, std::move(bytes));
    std::optional<zip_uint64_t> index;
    // Where a container names a score, that one is used or the file is refused; the search by file
    // ending serves only archives in which no name was found.
    if (const auto root = RootFile(archive, described)) {
        index = archive.Find(*root);
        if (!index)
            FailLoad(described, "its archive has no \"" + root->substr(0, 80) + "\", the score its container names");
    } else if (!(index = archive.FirstScore()))
        FailLoad(described, "its archive holds no score (no META-INF/container.xml, and no .xml or .musicxml file)");
    // The container's entry was fully used by RootFile, so opening the score over it loses
    // nothing.
    archive.Open(*index, kMaxMusicXmlUnpacked);
    return ReadDocument(described, [&](char* d, std::size_t n) { return archive.Read(d, n); }, report);
}
#endif

} // namespace

bool ReadsCompressedMusicXml() { return RSD_HAS_LIBZIP != 0; }

score::Score ReadMusicXml(ByteSource& in, ScoreImport* report)
{
    const std::string described = in.Described();
    // Refuses early when the source knows its size. One that does not is held to the same limit by
    // the running totals further down.
    if (const auto known = in.Remaining(); known && *known > kMaxMusicXmlSize)
        FailLoad(in, "the file is " + std::to_string(*known) + " bytes long, more than a MusicXML file may be (1 GiB)");
    // The first bytes tell an archive from a document.
    char head[4] = {};
    std::size_t got = 0;
    // A source may give fewer bytes than asked for, so it is read until four are there or it ends.
    // A shorter file goes on as a plain document.
    while (got < sizeof head) {
        const std::size_t n = in.Read(head + got, sizeof head - got);
        if (n == 0)
            break;
        got += n;
    }
    uint64_t total = got;
    if (got == 4 && std::memcmp(head, "PK\x03\x04", 4) == 0) {
#if RSD_HAS_LIBZIP
        // An archive is read from its end (the central directory), so it is
        // held whole.
        std::vector<unsigned char> bytes(head, head + got);
        try {
            // The first bytes have already left the source, so they are added to what remains.
            if (const auto known = in.Remaining())
                bytes.reserve(static_cast<std::size_t>(*known) + got);
            unsigned char chunk[1 << 16];
            while (const std::size_t n = in.Read(chunk, sizeof chunk)) {
                bytes.insert(bytes.end(), chunk, chunk + n);
                // Checked after each chunk, so at most one chunk beyond the limit is held.
                if (bytes.size() > kMaxMusicXmlSize)
                    FailLoad(in, "the file is more than 1 GiB long, more than a MusicXML file may be");
            }
        } catch (const std::bad_alloc&) {
            FailLoadForMemory(described);
        }
        // Passed on for its name in messages; its bytes are all in `bytes` by now.
        return ReadArchive(in, std::move(bytes), report);
#else
        FailLoad(in, "it is compressed MusicXML (.mxl), which this build cannot unpack (it was built without libzip)");
#endif
    }
    // How many of the bytes read to tell the format are still to be handed on. They cannot be put
    // back into the source, so the reader gets them first.
    std::size_t headLeft = got;
    return ReadDocument(
        described,
        [&](char* data, std::size_t size) -> std::size_t {
            if (headLeft > 0) {
                const std::size_t n = std::min(size, headLeft);
                std::memcpy(data, head + (got - headLeft), n);
                headLeft -= n;
                // Giving fewer bytes than asked for is allowed, as Feed goes on until its chunk is
                // full or a read gives nothing.
                return n;
            }
            const std::size_t n = in.Read(data, size);
            total += n;
            // `total` began with the first bytes, so this bounds the whole file even where its
            // size was not known.
            if (total > kMaxMusicXmlSize)
                FailLoad(in, "the file is more than 1 GiB long, more than a MusicXML file may be");
            return n;
        },
        report);
}

} // namespace formats
