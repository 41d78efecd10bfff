// The table of formats: which format a name, a --format key or a file's
// first bytes are; what each slot reads and writes; and the lists and
// sentences made from it. On the formats alone, without the component.

#include "formats/Files.h"
#include "formats/Formats.h"
#include "platform/FileIO.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <vector>

namespace {

using formats::FormatId;

TEST(FormatsTest, ANameIsOfTheFormatOfItsExtensionInAnyCase)
{
    struct Case {
        const char* name;
        std::optional<FormatId> format;
    };
    const Case cases[] = {
        {"row.tnd", FormatId::Dump},
        {"SONG.MID", FormatId::MidiFile},
        {"songs/take.Midi", FormatId::MidiFile},
        {"score.musicxml", FormatId::MusicXml},
        {"score.xml", FormatId::MusicXml},
        {"score.ly", FormatId::LilyPond},
        {"songs/.mid", std::nullopt}, // a hidden file, no extension
        {".tnd", std::nullopt},
        {"row.tnd.txt", std::nullopt},
        {"songs.mid/notes", std::nullopt},
        {"take.wav", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const formats::Format* f = formats::FormatOfName(c.name);
        ASSERT_EQ(f != nullptr, c.format.has_value());
        if (f != nullptr) {
            EXPECT_EQ(f->id, *c.format);
        }
    }
    EXPECT_EQ(formats::FormatOfKey("mid")->id, FormatId::MidiFile);
    EXPECT_EQ(formats::FormatOfKey("midi"), nullptr) << "a key is a format's first extension only";
}

TEST(FormatsTest, StandardInputIsAMidiFileWhenItBeginsAsOneAndADumpOtherwise)
{
    const std::string midi("MThd\0\0\0\6", 8);
    EXPECT_EQ(formats::PhraseFormatOfBytes(midi.substr(0, formats::LongestSignature()))->id, FormatId::MidiFile);
    for (const std::string& head : {std::string("\x33\0\0\0", 4), std::string("MTh"), std::string()}) {
        SCOPED_TRACE(head);
        EXPECT_EQ(formats::PhraseFormatOfBytes(head)->id, FormatId::Dump);
    }
}

// What the slots give: a phrase written by a format that holds one reads
// back as it was, through the table alone.
TEST(FormatsTest, EachFormatThatHoldsAPhraseReadsBackWhatItWrote)
{
    const std::vector<int32_t> pitches{61, 65, 0, 68}, durations{100, 200, 150, 300}, velocities{80, 90, 0, 100};
    const formats::PhraseView view{pitches, durations, velocities, 4, 3, 41, "Tune"};
    const auto readers = formats::PhraseReaders(), writers = formats::PhraseWriters();
    ASSERT_EQ(readers, writers);
    for (const formats::Format* f : writers) {
        SCOPED_TRACE(std::string(f->name));
        formats::StringSink out;
        f->writePhrase(view, out, {}, "the test's file");
        EXPECT_TRUE(out.bytes.starts_with(f->signature));
        formats::BufferSource in({reinterpret_cast<const unsigned char*>(out.bytes.data()), out.bytes.size()},
                                 "the test's file");
        const formats::PhraseData read = f->readPhrase(in, nullptr, nullptr);
        EXPECT_EQ(std::vector<int32_t>(read.pitches.begin(), read.pitches.end()), pitches);
        EXPECT_EQ(std::vector<int32_t>(read.durations.begin(), read.durations.end()), durations);
        EXPECT_EQ(std::vector<int32_t>(read.velocities.begin(), read.velocities.end()), velocities);
    }
    for (const formats::Format* f : formats::NotationWriters()) {
        SCOPED_TRACE(std::string(f->name));
        formats::StringSink out;
        EXPECT_EQ(f->writeNotation(view, {}, out).bars, 1);
        EXPECT_FALSE(out.bytes.empty());
    }
}

// A format that reads scores and writes phrases reads a score from what its
// phrase writer wrote: the phrase's part, its notes in the file's musical time.
TEST(FormatsTest, EachScoreReaderReadsThePhraseItsFormatWrote)
{
    const std::vector<int32_t> pitches{61, 65, 0, 68}, durations{250, 500, 250, 1000}, velocities{80, 90, 0, 100};
    const formats::PhraseView view{pitches, durations, velocities, 4, 3, 41, "Tune"};
    int32_t tried = 0;
    for (const formats::Format* f : formats::ScoreReaders()) {
        if (f->writePhrase == nullptr)
            continue;
        ++tried;
        SCOPED_TRACE(std::string(f->name));
        formats::StringSink out;
        f->writePhrase(view, out, {}, "the test's file");
        formats::BufferSource in({reinterpret_cast<const unsigned char*>(out.bytes.data()), out.bytes.size()},
                                 "the test's file");
        std::string summary = "unset";
        const score::Score s = f->readScore(in, &summary);
        EXPECT_EQ(summary, "");
        ASSERT_EQ(s.parts.size(), 1u);
        EXPECT_EQ(s.parts[0].name, "Tune");
        EXPECT_EQ(s.parts[0].channel, 3);
        EXPECT_EQ(s.parts[0].program, 41);
        ASSERT_EQ(s.parts[0].voices.size(), 1u);
        const std::vector<score::Event>& events = s.parts[0].voices[0].events;
        ASSERT_EQ(events.size(), 3u);
        const score::Fraction onsets[] = {0, {1, 8}, {1, 2}}, lengths[] = {{1, 8}, {1, 4}, {1, 2}};
        const int32_t keys[] = {60, 64, 67};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(events[i].onset, onsets[i]);
            EXPECT_EQ(events[i].duration, lengths[i]);
            EXPECT_EQ(events[i].notes.at(0).key, keys[i]);
        }
    }
    EXPECT_GT(tried, 0);
}

TEST(FormatsTest, MessagesAndDialogsNameTheFormatsOfTheTable)
{
    EXPECT_EQ(formats::ExtensionsText(formats::PhraseReaders()), ".tnd, .mid or .midi");
    EXPECT_EQ(formats::KeysText(formats::PhraseWriters()), "tnd or mid");
    EXPECT_EQ(formats::WrittenExtensionsText(formats::NotationWriters()), ".musicxml, .ly");
    EXPECT_EQ(formats::DialogFilter(formats::FormatOf(FormatId::MidiFile)), "Standard MIDI File|*.mid");
}

// A score refused before its first byte leaves the output as it was: a
// file is not replaced, and a FIFO is not even opened (which would wait
// for a reader; the alarm ends the test instead of a hang).
TEST(FormatsTest, AScoreIsMeasuredBeforeItIsWrittenAndRefusedPastItsBytes)
{
    // 400 notes of 42 hours (a 4.8 kB dump) fill a score of 64/1 with whole
    // notes tied across; the same notes of half a second fill a few bars.
    const std::vector<int32_t> pitches(400, 61), days(400, 150'000'000), short_(400, 500), velocities(400, 80);
    const formats::PhraseView wide{pitches, days, velocities, 400, 0, 0, ""};
    const formats::PhraseView row{pitches, short_, velocities, 400, 0, 0, ""};
    formats::NotationOptions sixtyFour;
    sixtyFour.time = {64, 1};
    struct Case {
        const char* name;
        FormatId format;
        const formats::PhraseView& phrase;
        bool refused;
    };
    const Case cases[] = {
        {"MusicXML, past the bytes", FormatId::MusicXml, wide, true},
        {"the same in LilyPond, which is shorter", FormatId::LilyPond, wide, false},
        {"MusicXML of a few bars", FormatId::MusicXml, row, false},
    };
    const std::regex refusal(R"(The score would be (\d+) bytes \((\d+\.\d) GB\) of MusicXML; a score file holds )"
                             R"(1000000000 bytes \(1 GB\) at most)");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const formats::Format& format = formats::FormatOf(c.format);
        try {
            const uint64_t size = formats::NotationSize(format, c.phrase, sixtyFour);
            EXPECT_FALSE(c.refused) << "measured at " << size;
            formats::StringSink written;
            format.writeNotation(c.phrase, sixtyFour, written);
            EXPECT_EQ(size, written.bytes.size());
        } catch (const platform::EFileFormatError& e) {
            std::cmatch said;
            ASSERT_TRUE(std::regex_match(e.what(), said, refusal)) << e.what();
            EXPECT_TRUE(c.refused);
            EXPECT_GT(std::stoull(said[1]), formats::kMaxScoreBytes);
            EXPECT_NEAR(std::stod(said[2]), std::stod(said[1]) / 1e9, 0.05);
        }
    }
}

TEST(FormatsTest, AFileSinkTouchesNothingUntilItsFirstByte)
{
    std::string made = (std::filesystem::temp_directory_path() / "formats_tests.XXXXXX").string();
    ASSERT_NE(::mkdtemp(made.data()), nullptr);
    const std::filesystem::path folder = made;
    const std::string kept = (folder / "kept.ly").string(), fifo = (folder / "pipe.ly").string();
    std::ofstream(kept) << "the old score";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    formats::NotationOptions tooFast;
    tooFast.beat = 10;
    const std::vector<int32_t> one{61};
    const formats::PhraseView view{one, one, one, 1, 0, 0, ""};
    ::alarm(20);
    for (const std::string& name : {kept, fifo}) {
        SCOPED_TRACE(name);
        formats::FileSink out(name);
        EXPECT_THROW(formats::FormatOf(FormatId::LilyPond).writeNotation(view, tooFast, out), std::invalid_argument);
    }
    ::alarm(0);
    std::ifstream in(kept);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the old score");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 2) << "no temporary file left";
    std::filesystem::remove_all(folder);
}

} // namespace
