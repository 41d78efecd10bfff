// The demo window and phrase files, on the offscreen platform: files dropped
// on the window are loaded into MidiArray1, Button8's dialog writes the
// format whose filter is chosen, and the boxes that name a file show it as
// it is.

#include "FileFixtures.h"

#include "app/Unit1.h"

#include "formats/Formats.h"
#include "platform/Prompts.h"
#include "platform/widgets/QtPrompts.h"

#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace testing_support;

namespace {

QStringList Lines(const TForm1& form) { return form.Memo1->toPlainText().split('\n'); }

// The list the window shows for a phrase: its first 51 pitches, 0 beyond.
QStringList Shown(const Phrase& p)
{
    QStringList out;
    for (std::size_t i = 0; i <= 50; ++i)
        out << QString::number(i < p.pitches.size() ? p.pitches[i] : 0);
    return out;
}

class WindowFileTest : public FolderTest {
protected:
    TForm1 form;
    platform::ScriptedPrompts prompts;
    platform::PromptService::Scope promptsScope{prompts};

    static std::unique_ptr<QMimeData> Files(const std::vector<std::string>& names)
    {
        QList<QUrl> urls;
        for (const auto& name : names)
            urls << QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(fs::absolute(name).string())));
        auto data = std::make_unique<QMimeData>();
        data->setUrls(urls);
        return data;
    }
    // Drags the files over the window; true when it would take them.
    bool DragOver(const std::vector<std::string>& names)
    {
        const auto data = Files(names);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(&form, &enter);
        return enter.isAccepted();
    }
    // Drags the files over the window and lets go, as a user does: Qt
    // delivers the drop only where the drag was taken.
    void Drop(const std::vector<std::string>& names)
    {
        DragOver(names);
        const auto data = Files(names);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&form, &drop);
    }
};

TEST_F(WindowFileTest, ADroppedPhraseFileIsLoadedAndListed)
{
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> dropped;
        Phrase phrase;
    };
    const Case cases[] = {
        {"a dump file", "three.tnd", {"three.tnd"}, {{61, 62, 63}, {100, 200, 300}, {90, 91, 92}}},
        {"a Standard MIDI File, the extension in capitals", "two.MID", {"two.MID"}, {{70, 72}, {150, 250}, {64, 65}}},
        {"a Standard MIDI File as LilyPond names it", "tune.midi", {"tune.midi"}, {{61, 65}, {400, 200}, {80, 90}}},
        {"the first phrase file among others", "one.tnd", {"notes.txt", "one.tnd", "three.tnd"},
         {{50, 51}, {10, 20}, {1, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiArray source(nullptr);
        Fill(source, c.phrase);
        if (formats::FormatOfName(c.file)->id == formats::FormatId::MidiFile)
            source.SaveToMidiFile(c.file);
        else
            source.SaveToFile(c.file);
        EXPECT_TRUE(DragOver(c.dropped));
        Drop(c.dropped);
        EXPECT_EQ(Of(*form.MidiArray1), c.phrase);
        EXPECT_EQ(Lines(form), Shown(c.phrase));
    }
    EXPECT_TRUE(reported.empty());
}

TEST_F(WindowFileTest, OtherFilesAreNotTaken)
{
    Write(dir / "notes.txt", "61 62 63");
    Write(dir / "tune.mid.txt", "61 62 63");
    Write(dir / ".mid", "61 62 63");
    const Phrase before = Of(*form.MidiArray1);
    for (const char* name : {"notes.txt", "tune.mid.txt", ".mid"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(DragOver({name}));
        Drop({name});
    }
    EXPECT_EQ(Of(*form.MidiArray1), before);
    EXPECT_TRUE(reported.empty());
}

TEST_F(WindowFileTest, AFileThatCannotBeLoadedIsReportedAndThePhraseStays)
{
    Write(dir / "broken.mid", "MThd");
    Write(dir / "short.tnd", Records({51, 40}));
    const Phrase before = Of(*form.MidiArray1);
    const QStringList shown = Lines(form);
    Drop({"broken.mid"});
    Drop({"short.tnd"});
    Drop({"missing.tnd"});
    ASSERT_EQ(reported.size(), 3u);
    EXPECT_NE(reported[0].find("broken.mid\": not a Standard MIDI File"), std::string::npos) << reported[0];
    EXPECT_NE(reported[1].find("short.tnd\": the file holds 8 bytes"), std::string::npos) << reported[1];
    EXPECT_NE(reported[2].find("missing.tnd\": No such file or directory"), std::string::npos) << reported[2];
    EXPECT_EQ(Of(*form.MidiArray1), before);
    EXPECT_EQ(Lines(form), shown);
}

// Two parts at 120 a minute: a quarter, a chord of two halves under a
// lyric, a quarter's rest; and a whole note below.
const char* kTwoParts = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0">
  <part-list>
    <score-part id="P1"><part-name>Flute</part-name></score-part>
    <score-part id="P2"><part-name>Cello</part-name></score-part>
  </part-list>
  <part id="P1"><measure number="1">
    <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>
    <sound tempo="120"/>
    <note><pitch><step>C</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type>
      <lyric><text>la</text></lyric></note>
    <note><pitch><step>E</step><octave>4</octave></pitch><duration>2</duration><type>half</type></note>
    <note><chord/><pitch><step>G</step><octave>4</octave></pitch><duration>2</duration><type>half</type></note>
    <note><rest/><duration>1</duration><type>quarter</type></note>
  </measure></part>
  <part id="P2"><measure number="1">
    <attributes><divisions>1</divisions><time><beats>4</beats><beat-type>4</beat-type></time></attributes>
    <note><pitch><step>C</step><octave>3</octave></pitch><duration>4</duration><type>whole</type></note>
  </measure></part>
</score-partwise>
)";

// A score comes in as its first part's first voice, as it sounds, with one
// line naming what it left out; dropped or named, by every extension.
TEST_F(WindowFileTest, AScoreComesInAsItsFirstVoice)
{
    const Phrase first{{61, 68, 0}, {500, 1000, 500}, {80, 80, 0}};
    for (const char* name : {"duo.musicxml", "duo.xml", "DUO.MUSICXML"}) {
        SCOPED_TRACE(name);
        Write(dir / name, kTwoParts);
        for (const bool dropped : {true, false}) {
            form.MidiArray1->Clear();
            reported.clear();
            if (dropped) {
                EXPECT_TRUE(DragOver({name}));
                Drop({name});
            } else {
                form.OpenFile(name);
            }
            EXPECT_EQ(Of(*form.MidiArray1), first);
            EXPECT_EQ(Lines(form), Shown(first));
            ASSERT_EQ(reported.size(), 1u);
            EXPECT_NE(reported[0].find("\": left out 1 part (1 note), 1 chord note; left out 1 lyric"),
                      std::string::npos)
                << reported[0];
        }
    }
}

// The program's file argument goes through OpenFile.
TEST_F(WindowFileTest, AFileNamedOnTheCommandLineIsLoadedAsADropIs)
{
    struct Case {
        const char* name;
        std::string file;
        Phrase phrase;
    };
    const Case cases[] = {
        {"a dump file", "row.tnd", {{61, 62, 63}, {100, 200, 300}, {90, 91, 92}}},
        {"a Standard MIDI File", "song.mid", {{70, 72}, {150, 250}, {64, 65}}},
        {"the long extension, in capitals", "song2.MIDI", {{40, 52}, {120, 480}, {30, 127}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMidiArray source(nullptr);
        Fill(source, c.phrase);
        if (c.file.ends_with(".tnd"))
            source.SaveToFile(c.file);
        else
            source.SaveToMidiFile(c.file);
        form.OpenFile(c.file);
        EXPECT_EQ(Of(*form.MidiArray1), c.phrase);
        EXPECT_EQ(Lines(form), Shown(c.phrase));
        // A drop of the same name is taken too: one rule for both.
        EXPECT_TRUE(DragOver({c.file}));
    }
    EXPECT_TRUE(reported.empty());
}

TEST_F(WindowFileTest, ABadFileOnTheCommandLineIsReportedAndTheDemoPhraseStays)
{
    Write(dir / "broken.midi", "MThd");
    Write(dir / "short.tnd", Records({51, 40}));
    Write(dir / "notes.txt", "61 62 63");
    const Phrase demo = Of(*form.MidiArray1);
    const QStringList shown = Lines(form);
    const std::pair<const char*, const char*> cases[] = {
        {"broken.midi", "broken.midi\": not a Standard MIDI File"},
        {"short.tnd", "short.tnd\": the file holds 8 bytes"},
        {"missing.tnd", "missing.tnd\": No such file or directory"},
        {"notes.txt", "notes.txt\": not a phrase file or a score (.tnd, .mid, .midi, .musicxml, .xml or .mxl)"},
    };
    for (const auto& [file, message] : cases) {
        SCOPED_TRACE(file);
        reported.clear();
        form.OpenFile(file);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_NE(reported[0].find(message), std::string::npos) << reported[0];
        EXPECT_EQ(Of(*form.MidiArray1), demo);
        EXPECT_EQ(Lines(form), shown);
    }
    // A drop of the broken file says the same.
    reported.clear();
    Drop({"broken.midi"});
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find(cases[0].second), std::string::npos) << reported[0];
}

TEST_F(WindowFileTest, Button8WritesTheFormatWhoseFilterIsChosen)
{
    const platform::FileDialogSetup both{"Morvane Memory Dump|*.tnd|Standard MIDI File|*.mid|MusicXML|*.musicxml",
                                         "tnd", true};
    struct Case {
        const char* name;
        std::string file;
        int filter;
        std::string starts;
    };
    const Case cases[] = {
        {"the Standard MIDI File filter", "song.mid", 1, "MThd"},
        {"the dump filter", "song.tnd", 0, Records({51})},
        {"the MusicXML filter", "song.musicxml", 2, "<?xml"},
    };
    const Phrase demo = Of(*form.MidiArray1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::ScriptedPrompts script;
        script.Choose((dir / c.file).string(), c.filter);
        platform::PromptService::Scope scope(script);
        QTest::mouseClick(form.Button8, Qt::LeftButton);
        EXPECT_EQ(script.asked, std::vector<std::string>{"dialog"});
        EXPECT_EQ(script.dialogs, std::vector<platform::FileDialogSetup>{both});
        EXPECT_EQ(Contents(dir / c.file).substr(0, c.starts.size()), c.starts);
        if (c.filter == 2) // a score, which the window does not load
            continue;
        // The file holds the window's phrase: dropped back, nothing changes.
        form.MidiArray1->Clear();
        Drop({c.file});
        EXPECT_EQ(Of(*form.MidiArray1), demo);
    }
    EXPECT_TRUE(reported.empty());
}

TEST_F(WindowFileTest, ADropThatLeftSomethingOutSaysWhatInOneMessage)
{
    // Format 0, 500 ticks at 120 bpm: a chord of notes 60 and 64 for 100 ms.
    const std::string track("\x00\x90\x3C\x64\x00\x90\x40\x50\x64\x80\x3C\x40\x00\x80\x40\x40\x00\xFF\x2F\x00", 20);
    Write(dir / "chord.mid", std::string("MThd\0\0\0\x06\0\0\0\x01\x01\xF4MTrk\0\0\0\x14", 22) + track);
    Drop({"chord.mid"});
    EXPECT_EQ(Of(*form.MidiArray1), (Phrase{{65}, {100}, {80}})) << "the highest note of the chord";
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_NE(reported[0].find("chord.mid\": left out 1 chord note"), std::string::npos) << reported[0];
}

// The boxes as a user reads them (the label's text as assistive technology
// reads it out, HTML rendered): a file's name and its error as they are,
// never markup that draws over them.
TEST_F(WindowFileTest, AMessageOrQuestionBoxShowsItsTextAsPlainText)
{
    const std::string saved = "<h1>Saved OK<p style=\"color:green\">Everything is fine<!--";
    Write(dir / (saved + ".tnd"), Records({51, 40}));
    Write(dir / (saved + ".txt"), "61 62 63");
    platform::MessageBoxErrorReport boxes;
    platform::ErrorReportService::Scope boxesScope(boxes);
    platform::QtPrompts questions;
    struct Case {
        const char* name;
        std::function<void()> open; // opens the box
        std::string says; // a part of the box's text
        QMessageBox::StandardButton press;
    };
    bool answer = false;
    const Case cases[] = {
        {"a dropped file that cannot be loaded", [&] { Drop({saved + ".tnd"}); },
         saved + ".tnd\": the file holds 8 bytes", QMessageBox::Ok},
        {"a file of no known kind on the command line", [&] { form.OpenFile(saved + ".txt"); },
         "Cannot load \"" + saved + ".txt\": not a phrase file or a score (.tnd, .mid, .midi, .musicxml, .xml or .mxl)",
         QMessageBox::Ok},
        {"a question, answered yes", [&] { answer = questions.Confirm("Replace <b>" + saved + "</b>?"); },
         "Replace <b>" + saved + "</b>?", QMessageBox::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString shown, read;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr)
                return;
            poll.stop();
            shown = box->text();
            if (auto* label = box->findChild<QLabel*>("qt_msgbox_label"))
                if (QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(label))
                    read = spoken->text(QAccessible::Name);
            box->button(c.press)->click();
        });
        poll.start(10);
        c.open();
        EXPECT_FALSE(poll.isActive()) << "no box opened";
        EXPECT_NE(shown.toStdString().find(c.says), std::string::npos) << shown.toStdString();
        EXPECT_EQ(read.toStdString(), shown.toStdString()) << "as the user reads it";
    }
    EXPECT_TRUE(answer);
    EXPECT_TRUE(reported.empty());
}

} // namespace
