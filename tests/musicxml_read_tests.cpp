// MusicXML read as a score: small documents written here for each rule,
// hostile ones refused in one sentence with memory bounded, and scores that
// MuseScore 3 writes (skipped, saying so, where it is missing).

#include "formats/Files.h"
#include "formats/Formats.h"
#include "formats/MusicXmlRead.h"
#include "MuseScoreFiles.h"
#include "platform/FileIO.h"
#include "score/Timeline.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#if RSD_HAS_LIBZIP
#include <zlib.h>
#endif

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using score::Fraction;
namespace fs = std::filesystem;

score::Score Read(const std::string& bytes, formats::ScoreImport* report = nullptr)
{
    formats::BufferSource in({reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()}, "\"test.musicxml\"");
    return formats::ReadMusicXml(in, report);
}

// The message a refused document gives.
std::string Refusal(const std::string& bytes)
{
    try {
        Read(bytes);
    } catch (const platform::EFileFormatError& e) {
        return e.what();
    }
    return "(read)";
}

// One part, "P1", of the measures given (each its inside), at 4 divisions
// a quarter, in 4/4 unless the first measure says otherwise.
std::string Document(const std::vector<std::string>& measures, const std::string& head = "",
                     const std::string& partList = "<score-part id=\"P1\"><part-name>Flute</part-name></score-part>")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
                       "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
                       "<score-partwise version=\"4.0\">" +
                       head + "<part-list>" + partList + "</part-list><part id=\"P1\">";
    for (std::size_t m = 0; m < measures.size(); ++m) {
        text += "<measure number=\"" + std::to_string(m + 1) + "\">";
        if (m == 0 && measures[0].find("<divisions>") == std::string::npos)
            text += "<attributes><divisions>4</divisions></attributes>";
        text += measures[m] + "</measure>";
    }
    return text + "</part></score-partwise>\n";
}

std::string Note(const std::string& step, int octave, int duration, const std::string& extra = "")
{
    return "<note><pitch><step>" + step + "</step><octave>" + std::to_string(octave) + "</octave></pitch><duration>" +
           std::to_string(duration) + "</duration>" + extra + "</note>";
}
std::string Rest(int duration) { return "<note><rest/><duration>" + std::to_string(duration) + "</duration></note>"; }

struct Heard {
    Fraction onset, duration;
    std::vector<int32_t> keys;
    bool operator==(const Heard&) const = default;
};
std::vector<Heard> Events(const score::Voice& v)
{
    std::vector<Heard> out;
    for (const score::Event& e : v.events) {
        Heard h{e.onset, e.duration, {}};
        for (const score::Note& n : e.notes)
            h.keys.push_back(n.key);
        out.push_back(h);
    }
    return out;
}

TEST(MusicXmlReadTest, NotesChordsAndRestsStandAtTheirExactTime)
{
    const std::string chord = Note("C", 4, 4) + Note("E", 4, 4, "<chord/>") + Note("G", 4, 4, "<chord/>");
    const score::Score s = Read(Document({chord + Rest(4) + Note("D", 5, 8, "<type>half</type>"),
                                          "<note><rest measure=\"yes\"/><duration>16</duration></note>"}));
    ASSERT_EQ(s.parts.size(), 1u);
    EXPECT_EQ(s.parts[0].name, "Flute");
    ASSERT_EQ(s.parts[0].voices.size(), 1u);
    const std::vector<Heard> expected{
        {0, Fraction(1, 4), {60, 64, 67}},
        {Fraction(1, 4), Fraction(1, 4), {}},
        {Fraction(1, 2), Fraction(1, 2), {74}},
        {1, 1, {}},
    };
    EXPECT_EQ(Events(s.parts[0].voices[0]), expected);
    EXPECT_EQ(s.end, 2);
    EXPECT_EQ(s.pickup, 0);
}

// The rules of time and sound, each on a small document.
TEST(MusicXmlReadTest, WhatADocumentSaysBecomesTheScore)
{
    struct Case {
        const char* name;
        std::string document;
        std::function<void(const score::Score&)> check;
    };
    const std::string tuplet = "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes>"
                               "</time-modification>";
    const Case cases[] = {
        {"backup starts a second voice at the bar's start",
         Document({Note("E", 5, 16, "<voice>1</voice>") + "<backup><duration>16</duration></backup>" +
                   Note("C", 4, 8, "<voice>2</voice>") + Note("D", 4, 8, "<voice>2</voice>")}),
         [](const score::Score& s) {
             ASSERT_EQ(s.parts[0].voices.size(), 2u);
             EXPECT_EQ(Events(s.parts[0].voices[0]), (std::vector<Heard>{{0, 1, {76}}}));
             EXPECT_EQ(Events(s.parts[0].voices[1]),
                       (std::vector<Heard>{{0, Fraction(1, 2), {60}}, {Fraction(1, 2), Fraction(1, 2), {62}}}));
         }},
        {"forward leaves a gap that no rest fills",
         Document({"<forward><duration>4</duration></forward>" + Note("C", 4, 12)}),
         [](const score::Score& s) {
             EXPECT_EQ(Events(s.parts[0].voices[0]), (std::vector<Heard>{{Fraction(1, 4), Fraction(3, 4), {60}}}));
         }},
        {"triplets: exact thirds, with the bracket where the file marks it",
         [&] {
             // 6 divisions a quarter: a triplet eighth is 2.
             std::string m = "<attributes><divisions>6</divisions></attributes>";
             m += Note("C", 4, 2, tuplet + "<notations><tuplet type=\"start\"/></notations>");
             m += Note("D", 4, 2, tuplet);
             m += Note("E", 4, 2, tuplet + "<notations><tuplet type=\"stop\"/></notations>");
             return Document({m + Rest(18)});
         }(),
         [](const score::Score& s) {
             const auto& e = s.parts[0].voices[0].events;
             ASSERT_EQ(e.size(), 4u);
             EXPECT_EQ(e[1].onset, Fraction(1, 12));
             EXPECT_EQ(e[2].End(), Fraction(1, 4));
             ASSERT_TRUE(e[0].tuplet && e[1].tuplet && e[2].tuplet);
             EXPECT_EQ(*e[0].tuplet, (score::Tuplet{3, 2, true, false}));
             EXPECT_EQ(*e[1].tuplet, (score::Tuplet{3, 2, false, false}));
             EXPECT_EQ(*e[2].tuplet, (score::Tuplet{3, 2, false, true}));
             EXPECT_FALSE(e[3].tuplet);
         }},
        {"a tie holds to the next note, and a grace note leads into its note at its onset",
         Document({Note("G", 4, 16, "<tie type=\"start\"/>"),
                   Note("G", 4, 8, "<tie type=\"stop\"/>") +
                       "<note><grace slash=\"yes\"/><pitch><step>A</step><octave>4</octave></pitch>"
                       "<type>16th</type></note>" +
                       Note("B", 4, 8)}),
         [](const score::Score& s) {
             const auto& e = s.parts[0].voices[0].events;
             ASSERT_EQ(e.size(), 4u);
             EXPECT_TRUE(e[0].notes[0].tieToNext);
             EXPECT_FALSE(e[1].notes[0].tieToNext);
             EXPECT_TRUE(e[2].IsGrace());
             EXPECT_EQ(e[2].onset, Fraction(3, 2));
             EXPECT_EQ(e[2].graceValue, Fraction(1, 16));
             EXPECT_EQ(e[3].onset, Fraction(3, 2)) << "the note after a grace note is not late";
         }},
        {"an incomplete first measure is the pickup",
         Document({"<attributes><divisions>4</divisions><time><beats>3</beats><beat-type>4</beat-type></time>"
                   "</attributes>" +
                       Note("D", 4, 4),
                   Note("G", 4, 12), Note("G", 4, 12)}),
         [](const score::Score& s) {
             EXPECT_EQ(s.pickup, Fraction(1, 4));
             ASSERT_EQ(s.meters.size(), 1u);
             EXPECT_EQ(s.meters[0].signature, (theory::TimeSignature{3, 4}));
             EXPECT_EQ(s.parts[0].voices[0].events[1].onset, Fraction(1, 4));
             EXPECT_EQ(score::Timeline(s).BarCount(), 3);
         }},
        {"tempo from <sound>, else a dotted metronome mark, and 120 before the first",
         Document({Note("C", 4, 16),
                   "<direction><direction-type><metronome><beat-unit>quarter</beat-unit><per-minute>80</per-minute>"
                   "</metronome></direction-type><sound tempo=\"84\"/></direction>" +
                       Note("C", 4, 16),
                   "<direction><direction-type><metronome><beat-unit>quarter</beat-unit><beat-unit-dot/>"
                   "<per-minute>60</per-minute></metronome></direction-type></direction>" +
                       Note("C", 4, 16)}),
         [](const score::Score& s) {
             EXPECT_EQ(s.tempi, (std::vector<score::Tempo>{{0, 120}, {1, 84}, {2, 90}}));
         }},
        {"time and key changes, the key in concert pitch for a transposing part",
         Document({"<attributes><divisions>4</divisions><key><fifths>2</fifths></key><transpose><diatonic>-1"
                   "</diatonic><chromatic>-2</chromatic></transpose></attributes>" +
                       Note("E", 4, 16),
                   "<attributes><key><fifths>-1</fifths><mode>minor</mode></key><time><beats>6</beats>"
                   "<beat-type>8</beat-type></time></attributes>" +
                       Note("C", 4, 12)}),
         [](const score::Score& s) {
             EXPECT_EQ(s.keys, (std::vector<score::KeyChange>{{0, 0, false}, {1, -3, true}}));
             EXPECT_EQ(s.meters, (std::vector<score::MeterChange>{{0, {4, 4}}, {1, {6, 8}}}));
             const score::Note& n = s.parts[0].voices[0].events[0].notes[0];
             EXPECT_EQ(n.key, 62) << "a written E4 on a B-flat clarinet sounds D4";
             EXPECT_EQ(n.spelled, (score::Spelled{2, 0})) << "spelled as written";
         }},
        {"a bar longer than its time signature gets one of its own",
         Document({Note("C", 4, 20), Note("C", 4, 16)}),
         [](const score::Score& s) {
             EXPECT_EQ(s.meters, (std::vector<score::MeterChange>{{0, {5, 4}}, {Fraction(5, 4), {4, 4}}}));
         }},
        {"a bar no unit holds is rounded up to the next 1024th",
         Document({"<attributes><divisions>3</divisions></attributes>" + Note("C", 4, 13), Note("C", 4, 12)}),
         [](const score::Score& s) {
             // 13/12 of a whole note: 1110 1024ths and a bit.
             EXPECT_EQ(s.meters, (std::vector<score::MeterChange>{{0, {1110, 1024}}, {Fraction(1110, 1024), {4, 4}}}));
             EXPECT_EQ(s.parts[0].voices[0].events[1].onset, Fraction(1110, 1024));
         }},
        {"velocities from the note, <sound dynamics> and dynamic marks; accents",
         Document({"<note dynamics=\"50\"><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration></note>" +
                   Note("D", 4, 4) +
                   "<direction><direction-type><dynamics><ff/></dynamics></direction-type><staff>1</staff>"
                   "</direction>" +
                   Note("E", 4, 4, "<notations><articulations><accent/><staccato/></articulations></notations>") +
                   "<sound dynamics=\"40\"/>" + Note("F", 4, 4)}),
         [](const score::Score& s) {
             const auto& e = s.parts[0].voices[0].events;
             EXPECT_EQ(e[0].notes[0].velocity, 45);
             EXPECT_EQ(e[1].notes[0].velocity, 80);
             EXPECT_EQ(e[2].notes[0].velocity, 103);
             EXPECT_TRUE(e[2].notes[0].accent);
             EXPECT_EQ(e[3].notes[0].velocity, 36);
             EXPECT_EQ(s.parts[0].dynamics, (std::vector<score::Dynamic>{{Fraction(1, 2), 1, "ff"}}));
         }},
        {"staves, programs and channels of two parts; a part naming none takes its place's channel",
         [] {
             std::string text = Document({Note("C", 5, 16, "<staff>1</staff>") +
                                          "<backup><duration>16</duration></backup>" +
                                          Note("C", 3, 16, "<voice>5</voice><staff>2</staff>")},
                                         "<work><work-title>Sonatina</work-title></work><identification><creator "
                                         "type=\"composer\">A. Composer</creator></identification>",
                                         "<score-part id=\"P1\"><part-name>Piano</part-name><midi-instrument "
                                         "id=\"I1\"><midi-channel>3</midi-channel><midi-program>1</midi-program>"
                                         "</midi-instrument></score-part><score-part id=\"P2\"><part-name>Cello"
                                         "</part-name></score-part>");
             const std::string second = "<part id=\"P2\"><measure number=\"1\"><attributes><divisions>1</divisions>"
                                        "<staves>1</staves></attributes>" +
                                        Note("C", 2, 4) + "</measure></part>";
             return text.replace(text.find("</score-partwise>"), 0, second);
         }(),
         [](const score::Score& s) {
             EXPECT_EQ(s.title, "Sonatina");
             EXPECT_EQ(s.composer, "A. Composer");
             ASSERT_EQ(s.parts.size(), 2u);
             EXPECT_EQ(s.parts[0].staves, 2);
             EXPECT_EQ(s.parts[0].channel, 2);
             EXPECT_EQ(s.parts[0].program, 0);
             EXPECT_EQ(s.parts[0].voices[1].events[0].staff, 2);
             EXPECT_EQ(s.parts[1].name, "Cello");
             EXPECT_EQ(s.parts[1].channel, 1);
             EXPECT_EQ(Events(s.parts[1].voices[0]), (std::vector<Heard>{{0, 1, {36}}}));
         }},
        {"a voice whose notes overlap is split, not refused",
         Document({Note("C", 4, 16) + "<backup><duration>8</duration></backup>" + Note("E", 4, 8)}),
         [](const score::Score& s) {
             ASSERT_EQ(s.parts[0].voices.size(), 2u);
             EXPECT_EQ(Events(s.parts[0].voices[1]), (std::vector<Heard>{{Fraction(1, 2), Fraction(1, 2), {64}}}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const score::Score s = Read(c.document);
            c.check(s);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST(MusicXmlReadTest, WhatIsNotKeptIsCountedInOneLine)
{
    const std::string lyric = "<lyric><text>la</text></lyric>";
    formats::ScoreImport report;
    const score::Score s = Read(
        Document({Note("C", 4, 4, lyric + "<notations><slur type=\"start\"/><fermata/></notations>") +
                      Note("D", 4, 4, lyric + "<notations><slur type=\"stop\"/></notations>") +
                      "<harmony><root><root-step>C</root-step></root></harmony><frobnicate/>" + Note("E", 4, 8),
                  "<barline location=\"right\"><repeat direction=\"backward\"/></barline>" + Note("C", 4, 16)}),
        &report);
    EXPECT_EQ(s.parts[0].voices[0].events.size(), 4u);
    EXPECT_EQ(report.Summary(),
              "left out 2 lyrics, 1 slur, 1 fermata, 1 chord symbol, 1 repeat, 1 element this reader does not know");
    formats::ScoreImport none;
    Read(Document({Note("C", 4, 16)}), &none);
    EXPECT_EQ(none.Summary(), "");
}

// ---- Hostile input

#if RSD_HAS_LIBZIP
// A zip archive of the entries given, deflated; `claims` replaces an
// entry's unpacked size in its headers where given (a lie, or a claim no
// data backs).
struct Entry {
    std::string name, data;
    std::optional<uint32_t> claims;
    std::optional<uint32_t> claimsPacked;
};
std::string Zip(const std::vector<Entry>& entries)
{
    std::string out, directory;
    const auto u16 = [](std::string& s, uint32_t v) { s += char(v & 0xFF), s += char(v >> 8 & 0xFF); };
    const auto u32 = [&](std::string& s, uint32_t v) { u16(s, v & 0xFFFF), u16(s, v >> 16); };
    for (const Entry& e : entries) {
        std::string packed(compressBound(static_cast<uLong>(e.data.size())) + 64, '\0');
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(e.data.data()));
        z.avail_in = static_cast<uInt>(e.data.size());
        z.next_out = reinterpret_cast<Bytef*>(packed.data());
        z.avail_out = static_cast<uInt>(packed.size());
        deflate(&z, Z_FINISH);
        packed.resize(z.total_out);
        deflateEnd(&z);
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        const uint32_t size = e.claims.value_or(static_cast<uint32_t>(e.data.size()));
        const uint32_t packedSize = e.claimsPacked.value_or(static_cast<uint32_t>(packed.size()));
        const auto header = [&](std::string& s) {
            u16(s, 20), u16(s, 0), u16(s, 8), u16(s, 0), u16(s, 0x21); // version, flags, deflate, time, date
            u32(s, crc), u32(s, packedSize), u32(s, size), u16(s, static_cast<uint32_t>(e.name.size()));
            u16(s, 0); // extra
        };
        const auto offset = static_cast<uint32_t>(out.size());
        u32(out, 0x04034b50);
        header(out);
        out += e.name + packed;
        u32(directory, 0x02014b50);
        u16(directory, 20);
        header(directory);
        u16(directory, 0), u16(directory, 0), u16(directory, 0), u32(directory, 0), u32(directory, offset);
        directory += e.name;
    }
    const auto at = static_cast<uint32_t>(out.size());
    out += directory;
    u32(out, 0x06054b50), u16(out, 0), u16(out, 0);
    u16(out, static_cast<uint32_t>(entries.size())), u16(out, static_cast<uint32_t>(entries.size()));
    u32(out, static_cast<uint32_t>(directory.size())), u32(out, at), u16(out, 0);
    return out;
}

const char kContainer[] = "<?xml version=\"1.0\"?><container><rootfiles><rootfile full-path=\"score.xml\"/>"
                          "</rootfiles></container>";
#endif

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
long StatusBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(std::string(field) + ":"))
            return std::stol(line.substr(line.find(':') + 1)) * 1024;
    return -1;
}

// The message that reading `bytes()` gives, in a child process, and how
// much its resident memory grew at its peak while reading (the input made
// beforehand not counted).
std::pair<std::string, long> RefusalAndGrowth(const std::function<std::string()>& bytes)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        return {"(no pipe)", -1};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe[0]);
        const std::string input = bytes();
        std::ofstream("/proc/self/clear_refs") << "5"; // the peak starts again from here
        const long before = StatusBytes("VmRSS");
        const std::string message = Refusal(input);
        const std::string said = message + "\n" + std::to_string(StatusBytes("VmHWM") - before);
        const bool ok = ::write(pipe[1], said.data(), said.size()) == static_cast<ssize_t>(said.size());
        ::_exit(ok ? 0 : 1);
    }
    ::close(pipe[1]);
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    const std::size_t split = said.rfind('\n');
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || split == std::string::npos)
        return {"(the child failed) " + said, -1};
    return {said.substr(0, split), std::stol(said.substr(split + 1))};
}

TEST(MusicXmlReadTest, HostileInputIsRefusedInOneSentenceWithMemoryBounded)
{
    struct Case {
        const char* name;
        std::function<std::string()> bytes; // made in the child, so its memory counts there
        const char* says;
    };
    const auto parts = [](int n) {
        std::string list, body;
        for (int i = 0; i < n; ++i) {
            list += "<score-part id=\"P" + std::to_string(i) + "\"><part-name>x</part-name></score-part>";
            body += "<part id=\"P" + std::to_string(i) + "\"/>";
        }
        return "<score-partwise><part-list>" + list + "</part-list>" + body + "</score-partwise>";
    };
    const auto entities = [](const std::string& declarations, const std::string& body) {
        return "<?xml version=\"1.0\"?><!DOCTYPE score-partwise [" + declarations + "]><score-partwise><part-list/>" +
               body + "</score-partwise>";
    };
    const std::string big = "<!ENTITY big \"" + std::string(4000, 'x') + "\">";
    std::string laughs = "<!ENTITY a0 \"lol\">";
    for (int i = 1; i < 10; ++i) {
        laughs += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int j = 0; j < 10; ++j)
            laughs += "&a" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    const Case cases[] = {
        {"not well-formed", [] { return Document({Note("C", 4, 4)}).replace(300, 1, "<"); }, "line 3, column"},
        {"cut short", [] { return Document({Note("C", 4, 4)}).substr(0, 400); }, "ends before its XML does"},
        {"not a score", [] { return std::string("<svg/>"); }, "is not a MusicXML score (its root element is <svg>"},
        {"timewise", [] { return std::string("<score-timewise/>"); }, "only partwise ones are read"},
        {"divisions of 0",
         [] { return Document({"<attributes><divisions>0</divisions></attributes>" + Note("C", 4, 4)}); },
         "gives divisions of \"0\"; they count a quarter note, so they must be above 0"},
        {"a duration before the divisions",
         [] {
             const std::string divisions = "<attributes><divisions>4</divisions></attributes>";
             std::string text = Document({Note("C", 4, 4)});
             return text.erase(text.find(divisions), divisions.size());
         },
         "gives a duration before its divisions"},
        {"a duration past any limit", [] { return Document({Note("C", 4, 1) + Rest(0) + "<note><rest/><duration>"
                                                            "99999999999999999999</duration></note>"}); },
         "which is not a number of divisions from 0 to 2^40"},
        {"a duration of more digits than 64 bits hold",
         [] { return Document({"<note><rest/><duration>999999999999.999999999</duration></note>"}); },
         "which is not a number of divisions from 0 to 2^40"},
        {"a score past any length",
         [] {
             std::string m;
             for (int i = 0; i < 40; ++i)
                 m += "<forward><duration>4000000</duration></forward>";
             return Document({m});
         },
         "measure 1 of part 1 lasts more than 1048576 whole notes"},
        {"10^5 parts", [&] { return parts(100000); }, "its part list names more than 1024 parts"},
        {"an external entity", [&] { return entities("<!ENTITY e SYSTEM \"file:///etc/passwd\">", "&e;"); },
         "declares the external entity \"e\", which is never fetched"},
        {"nested entities", [&] { return entities(laughs, "<work><work-title>&a9;</work-title></work>"); },
         "not well-formed XML"},
        {"entities expanding past a bound",
         [&] {
             std::string refs;
             for (int i = 0; i < 100000; ++i)
                 refs += "&big;";
             return entities(big, "<work><work-title>" + refs + "</work-title></work>");
         },
         "could expand to more than 16 MiB"},
        {"a comment of a gigabyte's tenth",
         [] { return "<score-partwise><!--" + std::string(100'000'000, 'x') + "--></score-partwise>"; },
         "longer than 10000000 bytes"},
#if RSD_HAS_LIBZIP
        {"an .mxl that claims gigabytes",
         [] { return Zip({{"META-INF/container.xml", kContainer, {}, {}}, {"score.xml", "<a/>", 3'000'000'000u, {}}}); },
         "would unpack to 3000000000 bytes, more than 1073741824"},
        {"an .mxl packed past any ratio",
         [] { return Zip({{"META-INF/container.xml", kContainer, {}, {}}, {"score.xml", "<a/>", 900'000'000u, 100'000}}); },
         "more than 400 times as many"},
        {"an .mxl that unpacks to more than it claims",
         [] {
             return Zip({{"META-INF/container.xml", kContainer, {}, {}},
                         {"score.xml", "<score-partwise>" + std::string(200'000'000, ' ') + "</score-partwise>", 1000,
                          {}}});
         },
         "unpacks to more than the 1000 bytes it claims"},
        {"an .mxl without its score", [] { return Zip({{"META-INF/container.xml", kContainer, {}, {}}}); },
         "has no \"score.xml\", the score its container names"},
        {"a damaged .mxl", [] { return std::string("PK\x03\x04 and no more", 15); }, "is not a readable .mxl archive"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [said, growth] = RefusalAndGrowth(c.bytes);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_TRUE(said.starts_with("Cannot load \"test.musicxml\": ")) << said;
        EXPECT_EQ(said.find('\n'), std::string::npos) << "one sentence";
        // Inputs of 100 MB and more, and some that would expand to
        // gigabytes, take no more than this to refuse: the most is the
        // longest token allowed (10 MB), which Qt's reader holds some seven
        // times over (bytes, text decoded, the token).
        // (AddressSanitizer holds freed memory back for a while, so there
        // the figure says nothing of the reader.)
        EXPECT_GE(growth, 0);
#ifndef __SANITIZE_ADDRESS__
        EXPECT_LT(growth, 100L << 20) << "bytes of memory while reading";
#endif
    }
}

TEST(MusicXmlReadTest, AnUnknownEntityOfTheExternalDocumentTypeIsCountedNotFetched)
{
    formats::ScoreImport report;
    const score::Score s =
        Read(Document({Note("C", 4, 16)}, "<movement-title>Caf&eacute;</movement-title>"), &report);
    EXPECT_EQ(s.title, "Caf");
    EXPECT_EQ(report.Summary(), "left out 1 entity its document type does not declare");
}

#if RSD_HAS_LIBZIP
TEST(MusicXmlReadTest, AnMxlArchiveReadsAsTheDocumentItHolds)
{
    const std::string document = Document({Note("C", 4, 16), Note("D", 4, 16)});
    const score::Score plain = Read(document);
    EXPECT_EQ(Read(Zip({{"META-INF/container.xml", kContainer, {}, {}}, {"score.xml", document, {}, {}}})), plain);
    // Without a container, the first score outside META-INF.
    EXPECT_EQ(Read(Zip({{"notes.txt", "hello", {}, {}}, {"tune.musicxml", document, {}, {}}})), plain);
}
#endif

// ---- Scores MuseScore 3 writes

struct Tool {
    QString path;
    std::string missing;
};
Tool Find(const char* program, const char* package)
{
    const QString path = QStandardPaths::findExecutable(program);
    return {path, path.isEmpty() ? std::string(program) + " is not installed (Debian's " + package +
                                       "; scripts/install-deps test installs it)"
                                 : ""};
}

bool RunTool(const QString& program, const QStringList& arguments, const fs::path& folder, std::string* output)
{
    QProcess p;
    p.setWorkingDirectory(QString::fromStdString(folder.string()));
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.remove("DISPLAY");
    p.setProcessEnvironment(environment);
    p.start(program, arguments);
    const bool finished = p.waitForFinished(300000);
    if (!finished) {
        p.kill();
        p.waitForFinished(10000);
    }
    *output = p.readAll().toStdString();
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class MuseScoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mscore_ = Find("mscore3", "musescore3");
        if (!mscore_.missing.empty())
            GTEST_SKIP() << mscore_.missing;
        std::string made = (fs::temp_directory_path() / "musicxml_read_tests.XXXXXX").string();
        ASSERT_NE(::mkdtemp(made.data()), nullptr);
        folder_ = made;
    }
    void TearDown() override
    {
        if (!folder_.empty())
            fs::remove_all(folder_);
    }

    // MuseScore's own file of one part of `staves` staves whose measures
    // are `measures` (each the inside of a <Measure>, one <voice> a staff
    // in order), made into `output` by mscore3.
    fs::path Convert(const std::string& measures, const std::string& output, const std::string& meta = "",
                     int staves = 1)
    {
        const std::string text = testing_support::MuseScoreFile({{"Piano", 0, staves}}, measures, meta);
        const fs::path in = folder_ / "in.mscx";
        std::ofstream(in) << text;
        std::string said;
        EXPECT_TRUE(RunTool(mscore_.path, {"-o", QString::fromStdString(output), "in.mscx"}, folder_, &said)) << said;
        return folder_ / output;
    }

    score::Score ReadFile(const fs::path& file, formats::ScoreImport* report = nullptr)
    {
        const formats::Format* format = formats::FormatOfName(file.string());
        EXPECT_TRUE(format != nullptr && format->readScore != nullptr);
        formats::FileSource in(file.string());
        return formats::ReadMusicXml(in, report);
    }

    Tool mscore_;
    fs::path folder_;
};

// MuseScore's elements by the names the tests read them by.
std::string Chord(const char* type, int pitch, const std::string& inside = "", const std::string& before = "")
{
    return testing_support::MsChord(type, pitch, inside, before);
}
std::string RestOf(const char* type) { return testing_support::MsRest(type); }

// A 3/4 piece in G with a pickup, a tempo change, a triplet, a grace
// note, a tie over the bar line, a dynamic and a lyric.
TEST_F(MuseScoreTest, APieceWithPickupTempoTupletsGraceNotesAndTiesReadsAsWritten)
{
    const std::string tieStart = "<Spanner type=\"Tie\"><Tie></Tie><next><location><measures>1</measures>"
                                 "</location></next></Spanner>";
    const std::string tieEnd = "<Spanner type=\"Tie\"><prev><location><measures>-1</measures></location></prev>"
                               "</Spanner>";
    const std::string measures =
        "<Staff id=\"1\">"
        "<Measure len=\"1/4\"><voice><KeySig><accidental>1</accidental></KeySig><TimeSig><sigN>3</sigN><sigD>4</sigD>"
        "</TimeSig><Tempo><tempo>1.5</tempo><text><sym>metNoteQuarterUp</sym> = 90</text></Tempo>"
        "<Dynamic><subtype>p</subtype><velocity>49</velocity></Dynamic>" +
        Chord("quarter", 62, "", "<Lyrics><text>la</text></Lyrics>") +
        "</voice></Measure>"
        "<Measure><voice>" +
        Chord("eighth", 67) + Chord("eighth", 69) +
        "<Tuplet><normalNotes>2</normalNotes><actualNotes>3</actualNotes><baseNote>eighth</baseNote></Tuplet>" +
        Chord("eighth", 71) + Chord("eighth", 72) + Chord("eighth", 74) + "<endTuplet/>" +
        Chord("quarter", 76, tieStart) +
        "</voice></Measure>"
        "<Measure><voice><Tempo><tempo>2</tempo><text><sym>metNoteQuarterUp</sym> = 120</text></Tempo>" +
        Chord("quarter", 76, tieEnd) +
        "<Chord><acciaccatura/><durationType>eighth</durationType><Note><pitch>79</pitch></Note></Chord>" +
        Chord("quarter", 78) + RestOf("quarter") + "</voice></Measure></Staff>";
    const std::string meta = "<metaTag name=\"workTitle\">Little Waltz</metaTag>"
                             "<metaTag name=\"composer\">Nobody Here</metaTag>";
    const fs::path xml = Convert(measures, "piece.musicxml", meta);
    formats::ScoreImport report;
    const score::Score s = ReadFile(xml, &report);

    EXPECT_EQ(s.title, "Little Waltz");
    EXPECT_EQ(s.pickup, Fraction(1, 4));
    EXPECT_EQ(s.meters, (std::vector<score::MeterChange>{{0, {3, 4}}}));
    EXPECT_EQ(s.keys, (std::vector<score::KeyChange>{{0, 1, false}}));
    EXPECT_EQ(s.tempi, (std::vector<score::Tempo>{{0, 90}, {1, 120}}));
    ASSERT_EQ(s.parts.size(), 1u);
    ASSERT_EQ(s.parts[0].voices.size(), 1u);
    const auto& e = s.parts[0].voices[0].events;
    ASSERT_EQ(e.size(), 11u);
    const std::vector<Heard> expected{
        {0, Fraction(1, 4), {62}},
        {Fraction(1, 4), Fraction(1, 8), {67}},
        {Fraction(3, 8), Fraction(1, 8), {69}},
        {Fraction(1, 2), Fraction(1, 12), {71}},
        {Fraction(7, 12), Fraction(1, 12), {72}},
        {Fraction(2, 3), Fraction(1, 12), {74}},
        {Fraction(3, 4), Fraction(1, 4), {76}},
        {1, Fraction(1, 4), {76}},
        {Fraction(5, 4), 0, {79}},
        {Fraction(5, 4), Fraction(1, 4), {78}},
        {Fraction(3, 2), Fraction(1, 4), {}},
    };
    EXPECT_EQ(Events(s.parts[0].voices[0]), expected);
    EXPECT_TRUE(e[3].tuplet && e[3].tuplet->start);
    EXPECT_TRUE(e[5].tuplet && e[5].tuplet->stop);
    EXPECT_TRUE(e[6].notes[0].tieToNext);
    EXPECT_TRUE(e[8].IsGrace());
    EXPECT_EQ(e[8].graceValue, Fraction(1, 8));
    ASSERT_FALSE(s.parts[0].dynamics.empty());
    EXPECT_EQ(s.parts[0].dynamics[0].mark, "p");
    EXPECT_EQ(e[0].notes[0].velocity, 49);
    EXPECT_NE(report.Summary().find("1 lyric"), std::string::npos) << report.Summary();
    EXPECT_EQ(s.end, Fraction(7, 4));
    // Milliseconds through the tempo map: the pickup and a bar at 90, then 120.
    const score::Timeline timeline(s);
    EXPECT_NEAR(timeline.Milliseconds(e[7].onset), 4 * 60000.0 / 90, 1e-6);
    EXPECT_NEAR(timeline.Milliseconds(e[10].onset), 4 * 60000.0 / 90 + 1000, 1e-6);

#if RSD_HAS_LIBZIP
    EXPECT_EQ(ReadFile(Convert(measures, "piece.mxl", meta)), s) << "the compressed file holds the same score";
#endif

    // LilyPond reads the same file (musicxml2ly, then its MIDI): every
    // note we strike, it strikes with the same key at the same millisecond,
    // but that it takes the short first measure (which MuseScore 3.2 marks
    // no implicit one) for a whole bar ending in a rest, so it plays what
    // follows the rest of a bar later.
    const Tool musicxml2ly = Find("musicxml2ly", "lilypond"), lilypond = Find("lilypond", "lilypond");
    if (!musicxml2ly.missing.empty() || !lilypond.missing.empty()) {
        std::printf("LilyPond's reading skipped: %s%s\n", musicxml2ly.missing.c_str(), lilypond.missing.c_str());
        return;
    }
    std::string said;
    ASSERT_TRUE(RunTool(musicxml2ly.path, {"--midi", "-o", "piece.ly", "piece.musicxml"}, folder_, &said)) << said;
    ASSERT_TRUE(RunTool(lilypond.path, {"-s", "piece.ly"}, folder_, &said)) << said;
    formats::FileSource played((folder_ / "piece.midi").string());
    const formats::PhraseData theirs = formats::ReadMidiFile(played);
    std::vector<std::pair<int32_t, long>> struck;
    long at = 0;
    for (int32_t i = 0; i < theirs.Count(); ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (theirs.pitches[k] > 0)
            struck.push_back({theirs.pitches[k] - 1, at});
        at += theirs.durations[k];
    }
    bool tiedFrom = false;
    std::size_t ours = 0;
    for (const score::Event& ev : e) {
        const bool continues = tiedFrom;
        tiedFrom = !ev.IsRest() && ev.notes[0].tieToNext;
        if (ev.IsRest() || ev.IsGrace() || continues)
            continue;
        ++ours;
        const double padding = ev.onset < s.pickup ? 0 : (Fraction(3, 4) - s.pickup).ToDouble() * 4 * 60000 / 90;
        const std::pair<int32_t, long> note{ev.notes[0].key, std::lround(timeline.Milliseconds(ev.onset) + padding)};
        SCOPED_TRACE(ev.onset.Text());
        EXPECT_TRUE(std::any_of(struck.begin(), struck.end(), [&](const auto& n) {
            return n.first == note.first && std::abs(n.second - note.second) <= 1;
        })) << "key " << note.first << " at " << note.second << " ms";
    }
    EXPECT_EQ(struck.size(), ours + 1) << "and the grace note";
}

// A grand staff in two voices on the upper staff: backup, staves, chords,
// and the voices kept apart.
TEST_F(MuseScoreTest, AGrandStaffInTwoVoicesKeepsItsStavesAndVoices)
{
    const std::string chord = "<Chord><durationType>half</durationType><Note><pitch>48</pitch></Note>"
                              "<Note><pitch>55</pitch></Note></Chord>";
    const std::string measures =
        "<Staff id=\"1\"><Measure><voice>" + Chord("quarter", 72) + Chord("quarter", 74) + Chord("half", 76) +
        "</voice><voice>" + Chord("half", 64) + Chord("half", 65) + "</voice></Measure></Staff>"
        "<Staff id=\"2\"><Measure><voice>" + chord + chord + "</voice></Measure></Staff>";
    const score::Score s = ReadFile(Convert(measures, "grand.musicxml", "", 2));
    ASSERT_EQ(s.parts.size(), 1u);
    EXPECT_EQ(s.parts[0].staves, 2);
    ASSERT_EQ(s.parts[0].voices.size(), 3u);
    EXPECT_EQ(Events(s.parts[0].voices[0]),
              (std::vector<Heard>{{0, Fraction(1, 4), {72}}, {Fraction(1, 4), Fraction(1, 4), {74}},
                                  {Fraction(1, 2), Fraction(1, 2), {76}}}));
    EXPECT_EQ(Events(s.parts[0].voices[1]),
              (std::vector<Heard>{{0, Fraction(1, 2), {64}}, {Fraction(1, 2), Fraction(1, 2), {65}}}));
    EXPECT_EQ(Events(s.parts[0].voices[2]),
              (std::vector<Heard>{{0, Fraction(1, 2), {48, 55}}, {Fraction(1, 2), Fraction(1, 2), {48, 55}}}));
    EXPECT_EQ(s.parts[0].voices[2].events[0].staff, 2);
    EXPECT_EQ(s.parts[0].voices[0].events[0].staff, 1);
}

// The notes MuseScore plays from its own score (its MIDI file, read by our
// MIDI reader) sound where ours do, to the millisecond.
TEST_F(MuseScoreTest, OurTimesAgreeWithMuseScoresOwnMidiFile)
{
    std::string m1 = "<Measure><voice><TimeSig><sigN>6</sigN><sigD>8</sigD></TimeSig>"
                     "<Tempo><tempo>1.25</tempo><text>q. = 50</text></Tempo>";
    for (int i = 0; i < 6; ++i)
        m1 += Chord("eighth", 60 + 2 * i);
    std::string m2 = "<Measure><voice><Tempo><tempo>2</tempo><text>q. = 80</text></Tempo>"
                     "<Tuplet><normalNotes>2</normalNotes><actualNotes>3</actualNotes><baseNote>eighth</baseNote>"
                     "</Tuplet>" +
                     Chord("eighth", 72) + Chord("eighth", 71) + Chord("eighth", 69) + "<endTuplet/>" +
                     Chord("quarter", 67, "", "<dots>1</dots>");
    const std::string measures = "<Staff id=\"1\">" + m1 + "</voice></Measure>" + m2 + "</voice></Measure></Staff>";
    const score::Score s = ReadFile(Convert(measures, "six.musicxml"));
    const fs::path midi = Convert(measures, "six.mid");
    formats::FileSource in(midi.string());
    const formats::PhraseData played = formats::ReadMidiFile(in);

    const score::Timeline timeline(s);
    std::vector<std::pair<int32_t, long>> ours, theirs;
    for (const score::Event& e : s.parts[0].voices[0].events)
        if (!e.IsRest())
            ours.push_back({e.notes[0].key, std::lround(timeline.Milliseconds(e.onset))});
    long at = 0;
    for (int32_t i = 0; i < played.Count(); ++i) {
        if (played.pitches[static_cast<std::size_t>(i)] > 0)
            theirs.push_back({played.pitches[static_cast<std::size_t>(i)] - 1, at});
        at += played.durations[static_cast<std::size_t>(i)];
    }
    ASSERT_EQ(ours.size(), theirs.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ours[i].first, theirs[i].first);
        EXPECT_NEAR(ours[i].second, theirs[i].second, 1);
    }
}

} // namespace
