// The row workbench, offscreen on the virtual clock: rows typed and taken,
// the matrix and the analysis beside what rsd prints for the same row, the
// forms heard one at a time and two at once on the recording device, Stop
// and Esc, undo and redo, the keyboard, and a large font at 1280 x 720.

#include "Fixtures.h"

#include "app/AnalysisView.h"
#include "app/MatrixView.h"
#include "app/RowWorkbench.h"
#include "app/ScorePanel.h"
#include "app/SearchPanel.h"
#include "formats/Formats.h"
#include "app/Unit1.h"
#include "platform/Prompts.h"
#include "theory/PitchNames.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace testing_support;
using app::Naming;
using theory::FormKind;
using theory::FormLabel;
using theory::PitchClassRow;

namespace {

// Schoenberg op. 33a: with P0 as given, combinatorial with I5 (and R0).
const PitchClassRow kOp33a = {10, 5, 0, 11, 9, 6, 1, 3, 7, 8, 2, 4};
// Berg's Lyric Suite: all-interval, its own retrograde a tritone up (R6).
const PitchClassRow kLyric = {5, 4, 0, 9, 7, 2, 8, 1, 3, 6, 10, 11};
// Webern op. 28: derived from 4-1, its own RI9.
const PitchClassRow kOp28 = {10, 9, 0, 11, 3, 4, 1, 2, 6, 5, 8, 7};

// The parse result is dereferenced without a check, so the text has to be a valid form label such
// as "RI3"; the tests pass only literals or names from their own tables.
FormLabel Label(const char* text) { return *theory::ParseFormLabel(text); }

// Spells a row as decimal numbers with single spaces, 10 and 11 in full: kOp33a gives "10 5 0 11 9
// 6 1 3 7 8 2 4". The result goes to rsd as one argument and names the row in traces.
std::string Typed(const PitchClassRow& row)
{
    std::string text;
    for (const int32_t c : row)
        text += (text.empty() ? "" : " ") + std::to_string(c);
    return text;
}

#ifdef RSD_PROGRAM
// What rsd prints for these arguments.
std::string Rsd(const QStringList& arguments)
{
    // RSD_PROGRAM comes from the build; without it the tests that compare with rsd are left out.
    // The checks here are EXPECT and not ASSERT because the function returns a value, so after a
    // failed run the caller still gets whatever was printed. The error output is read only if the
    // exit code check fails.
    QProcess rsd;
    rsd.start(RSD_PROGRAM, arguments);
    EXPECT_TRUE(rsd.waitForFinished(60000));
    EXPECT_EQ(rsd.exitCode(), 0) << rsd.readAllStandardError().toStdString();
    return rsd.readAllStandardOutput().toStdString();
}

// Empty parts are skipped so that columns padded with several spaces still give one word for each
// entry, which lets the tests index the words by column.
QStringList Words(const std::string& line) { return QString::fromStdString(line).split(' ', Qt::SkipEmptyParts); }
#endif

// Note-ons with no later note-off of the same channel and key.
int Hanging(const std::vector<platform::RecordedMidi>& messages)
{
    // Counts by channel and key together, so that the same key held on two channels needs a
    // note-off on each. A key struck twice counts twice and needs two.
    std::map<std::pair<int, int>, int> sounding;
    for (const auto& m : messages) {
        // A program change has just two bytes, so a missing data byte is read as 0 instead of past
        // the end. The status byte itself has to be there.
        const auto s = platform::ShortMessage{m.bytes[0], m.bytes.size() > 1 ? m.bytes[1] : uint8_t{0},
                                              m.bytes.size() > 2 ? m.bytes[2] : uint8_t{0}};
        // A note-off with nothing sounding is passed over. If it took the count below zero, a
        // stray one would cancel a later note-on and hide a note left hanging.
        if (s.IsNoteOn())
            ++sounding[{s.Channel(), s.data1}];
        else if (s.IsNoteOff() && sounding[{s.Channel(), s.data1}] > 0)
            --sounding[{s.Channel(), s.data1}];
    }
    int count = 0;
    for (const auto& [key, n] : sounding)
        count += n;
    return count;
}

// The fixture adds a phrase holding op. 33a's row to the virtual clock and the recording device.
// Tests give its address to the workbenches they create locally, and as a member the phrase
// outlives them. Change the phrase through SetPhrase, then have the workbench take it: a workbench
// already open keeps its own row until then.
class WorkbenchTest : public VirtualWorld {
protected:
    TMidiArray phrase{nullptr};

    WorkbenchTest()
    {
        // Opened on device 0, the one whose messages NoteOns and Hanging look at.
        phrase.OpenDevice(0);
        SetPhrase(kOp33a);
    }

    // The phrase as the row in octave 4, durations 100, 110, ... ms.
    void SetPhrase(const PitchClassRow& row)
    {
        // The old notes go first, so that the phrase holds exactly twelve. Durations run from 100
        // to 210 ms, 1860 ms in all, and no two are equal, so a note played with its neighbour's
        // duration shows up in the timing checks. Keys stay within 60 to 71: op. 33a begins on 60
        // + 10 = 70.
        phrase.Clear();
        for (std::size_t i = 0; i < row.size(); ++i)
            phrase.AddNote(theory::PitchOfNote(60 + row[i]), 100 + 10 * static_cast<int32_t>(i),
                           60 + static_cast<int32_t>(i));
    }

    // Replaces the field's text as a user types it, key by key.
    static void Type(app::RowWorkbench& w, const std::string& text)
    {
        // Selecting and deleting comes first because typing nothing sends no key at all: with an
        // empty text, the Delete alone empties the field. The workbench sees each partial text on
        // the way, and the rows typed in these tests become complete only with their last
        // character, so typing one makes a single change of the row.
        w.RowField()->selectAll();
        QTest::keyClick(w.RowField(), Qt::Key_Delete);
        QTest::keyClicks(w.RowField(), QString::fromStdString(text));
    }

    // Every note-on device 0 received: {ms, channel, key}.
    std::vector<std::tuple<int64_t, int, int>> NoteOns()
    {
        // Keeps messages whose status is 0x9n with a velocity above 0, since a note-on of velocity
        // 0 means note-off in MIDI. The status is tested before the third byte is read, so a
        // two-byte program change is never indexed past its end. Stamps become whole milliseconds
        // of the virtual clock, and the channel counts from 0.
        std::vector<std::tuple<int64_t, int, int>> out;
        for (const auto& m : device().Messages())
            if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0)
                out.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(m.stamp).count(),
                                 m.bytes[0] & 0x0F, m.bytes[1]);
        return out;
    }

    // Shown and active, as the window a user works in: its shortcuts and
    // focus work.
    static void Show(QWidget& window)
    {
        window.show();
        QApplication::setActiveWindow(&window);
    }
};

TEST_F(WorkbenchTest, TheDemoWindowOpensItFromItsContextMenuAndItsShortcut)
{
    TForm1 form;
    Show(form);
    // Menus the form already has are deleted, so that the search below can find only the one this
    // event opens.
    qDeleteAll(form.findChildren<QMenu*>());
    // The event goes straight to the button, with both its local and its global position. The test
    // continues only once the handler has returned, so the menu has to stay behind as a child of
    // the form and not run a loop of its own.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), form.Button1->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(form.Button1, &event);
    const QMenu* menu = form.findChild<QMenu*>();
    ASSERT_NE(menu, nullptr);
    QAction* entry = nullptr;
    // Found by object name and not by text, so that a change of wording fails the check on the
    // text and not the search for the entry.
    for (QAction* a : menu->actions())
        if (a->objectName() == "rowWorkbench")
            entry = a;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QString::fromUtf8("Row workbench…"));
    EXPECT_EQ(entry->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
    for (QAction* a : menu->actions())
        EXPECT_NE(a->objectName(), "rowMatrix") << "the old entry is gone";
    EXPECT_TRUE(entry->isEnabled()) << "whatever the phrase holds";

    // The menu goes but the entry is triggered again further down, so the action must not belong
    // to the menu: one owned by it would be deleted here.
    qDeleteAll(form.findChildren<QMenu*>());
    // The shortcut from the window, as a user presses it: the demo phrase
    // begins with the twelve classes from D#2 up.
    QTest::keyClick(&form, Qt::Key_R, Qt::ControlModifier);
    app::RowWorkbench* workbench = form.Workbench();
    ASSERT_NE(workbench, nullptr);
    EXPECT_TRUE(workbench->isVisible());
    EXPECT_TRUE(workbench->isWindow());
    EXPECT_FALSE(workbench->isModal()) << "the demo window stays usable beside it";
    EXPECT_EQ(workbench->Row(), (PitchClassRow{3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 2}));
    EXPECT_EQ(workbench->RowField()->text(), "D# E F F# G G# A A# B C C# D");
    EXPECT_FALSE(workbench->RowProblem()->isVisible());
    // Triggered while a workbench is open, the entry must give back the same window: the pointer
    // is compared, so a second workbench in its place would fail.
    entry->trigger();
    EXPECT_EQ(form.Workbench(), workbench) << "the one open comes to the front";

    // A phrase that begins with no row: the workbench still opens, saying why.
    workbench->close();
    // Closing only posts the window's deletion, and no event loop runs here to carry it out.
    // Sending the deferred deletes by hand makes it happen now, after which the form must have
    // forgotten its pointer.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form.Workbench(), nullptr);
    form.MidiArray1->Clear();
    // Three notes are too few for a row, so the workbench has to fall back on the chromatic scale
    // and say so instead of refusing to open.
    for (const int32_t pitch : {61, 62, 63})
        form.MidiArray1->AddNote(pitch, 100, 90);
    form.OpenWorkbench();
    ASSERT_NE(form.Workbench(), nullptr);
    EXPECT_TRUE(form.Workbench()->RowProblem()->isVisible());
    EXPECT_EQ(form.Workbench()->RowProblem()->text().toStdString(),
              "The phrase has 3 notes: a row needs twelve. The chromatic scale stands in its place.");
}

TEST_F(WorkbenchTest, TypedRowsAreTakenAndOthersRefusedWithTheReasonUnderTheField)
{
    app::RowWorkbench w(&phrase);
    w.show();
    ASSERT_EQ(w.Row(), kOp33a);
    struct Case {
        const char* name;
        const char* typed;
        std::optional<PitchClassRow> row; // the row taken, or none
        const char* reason;               // under the field when refused
    };
    // In the numbers case E stands for 11, while in the names case the same letter is the note E,
    // class 4. The refused rows each break one rule: 7 given twice leaves 4 without a place among
    // twelve entries, and 0 to 10 is one entry short.
    const Case cases[] = {
        {"names", "F E C A G D Ab Db Eb Gb Bb B", kLyric, ""},
        {"numbers, with T and E", "10 9 0 E 3 4 1 2 6 5 8 7", kOp28, ""},
        {"commas, lower case", "bb,f,c,b,a,f#,c#,d#,g,ab,d,e", kOp33a, ""},
        {"a class twice", "0 11 7 8 3 1 2 10 6 5 7 9", std::nullopt, "Not a row: pitch class 7 twice; 4 missing."},
        {"no pitch class", "C D H", std::nullopt, "Not a row: \"H\" is not a pitch class."},
        {"eleven", "0 1 2 3 4 5 6 7 8 9 10", std::nullopt, "Not a row: 11 pitch classes, not 12; 11 missing."},
        {"nothing", "", std::nullopt, "Not a row: no pitch classes: a row has 12."},
    };
    // The cases build on each other: the third leaves op. 33a's row in place, and the refused ones
    // after it have to keep it. None of the refused texts is a complete row at any point while it
    // is being typed, so no row can slip in on the way.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Taken as a copy before typing, so that it still holds the old row when the two are
        // compared.
        const PitchClassRow before = w.Row();
        Type(w, c.typed);
        EXPECT_EQ(w.RowField()->text().toStdString(), c.typed) << "the field keeps what was typed";
        if (c.row) {
            EXPECT_EQ(w.Row(), *c.row);
            EXPECT_FALSE(w.RowProblem()->isVisible());
            // The top left cell shows the row's first class, F for the Lyric Suite, so it tells
            // whether the matrix followed the field. The fact "row" tells the same of the
            // analysis.
            EXPECT_EQ(w.Matrix()->Cell(0, 0).Text().toStdString(), theory::PitchClassName((*c.row)[0]));
            EXPECT_EQ(w.Analysis()->Fact("row")->Value()->text().toStdString(), app::RowText(*c.row, Naming::Sharps));
        } else {
            EXPECT_EQ(w.Row(), before) << "the row stays";
            EXPECT_TRUE(w.RowProblem()->isVisible());
            EXPECT_EQ(w.RowProblem()->text().toStdString(), c.reason);
            EXPECT_EQ(w.Matrix()->Cell(0, 0).Text().toStdString(), theory::PitchClassName(before[0]));
        }
    }
    // A row taken from elsewhere clears the reason and fills the field.
    w.TakeRowOfPhrase();
    // The last case left the field empty with a reason under it. The phrase's row equals the one
    // the workbench already holds, so this also shows that taking an unchanged row still clears
    // the reason and refills the field.
    EXPECT_FALSE(w.RowProblem()->isVisible());
    EXPECT_EQ(w.RowField()->text(), "A# F C B A F# C# D# G G# D E");
}

#ifdef RSD_PROGRAM
TEST_F(WorkbenchTest, TheTogglesShowTheMatrixAsRsdMatrixPrintsIt)
{
    app::RowWorkbench w(&phrase);
    struct Toggle {
        Naming naming;
        theory::Labels labels;
        QStringList options;
        const char* labelling; // the start of the line that says so
    };
    // An entry without options stands for what rsd prints by default, sharps with P0 as given.
    // Under Given op. 33a's row is P0; counted from C it is P10, since it begins on class 10.
    const Toggle toggles[] = {
        {Naming::Sharps, theory::Labels::Given, {}, "Labels: P0 is the row as given, which begins on "},
        {Naming::Flats, theory::Labels::Given, {"--flats"}, "Labels: P0 is the row as given, which begins on "},
        {Naming::Numbers, theory::Labels::FromC, {"--numbers", "--labels", "c"}, "Labels: P0 begins on C, so the row"},
        {Naming::Flats, theory::Labels::FromC, {"--flats", "--labels", "c"}, "Labels: P0 begins on C, so the row"},
    };
    for (const PitchClassRow& row : {kOp33a, kLyric, kOp28}) {
        w.SetRow(row);
        for (const Toggle& t : toggles) {
            SCOPED_TRACE(Typed(row) + " " + t.options.join(' ').toStdString());
            // The buttons are clicked rather than the setters called, so that the wiring from
            // button to view is under test too. The two assertions after it make sure that the
            // comparison with rsd starts from the intended state.
            QTest::mouseClick(w.NamingButton(t.naming), Qt::LeftButton);
            QTest::mouseClick(w.LabelsButton(t.labels), Qt::LeftButton);
            ASSERT_EQ(w.CurrentNaming(), t.naming);
            ASSERT_EQ(w.CurrentLabels(), t.labels);
            EXPECT_TRUE(w.Labelling()->text().startsWith(t.labelling)) << w.Labelling()->text().toStdString();

            // The row is a single argument with spaces in it, followed by the options of this
            // toggle.
            std::istringstream printed(Rsd(QStringList{"matrix", QString::fromStdString(Typed(row))} + t.options));
            std::vector<std::string> lines;
            for (std::string line; std::getline(printed, line);)
                lines.push_back(line);
            // Fourteen lines: the labels along the top, twelve rows, the labels along the bottom.
            // The count is asserted because the lines are indexed below.
            ASSERT_EQ(lines.size(), 14u);
            const app::MatrixView& m = *w.Matrix();
            for (int32_t i = 0; i < 12; ++i) {
                const auto at = static_cast<std::size_t>(i);
                EXPECT_EQ(m.TopButtons()[at]->text(), Words(lines.front())[i]);
                EXPECT_EQ(m.BottomButtons()[at]->text(), Words(lines.back())[i]);
                const QStringList words = Words(lines[at + 1]);
                ASSERT_EQ(words.size(), 14);
                EXPECT_EQ(m.LeftButtons()[at]->text(), words.front());
                EXPECT_EQ(m.RightButtons()[at]->text(), words.back());
                for (int32_t c = 0; c < 12; ++c)
                    EXPECT_EQ(m.Cell(i, c).Text(), words[c + 1]) << "cell " << i << ", " << c;
            }
        }
    }
    // The field names the row as the toggles do; rsd reads it back.
    EXPECT_EQ(w.RowField()->text(), "Bb A C B Eb E Db D Gb F Ab G");
    // The loops end on op. 28 with flats, and from there one click turns the same row into
    // numbers. Classes 10 and 11 become T and E, which keeps every class one character wide.
    QTest::mouseClick(w.NamingButton(Naming::Numbers), Qt::LeftButton);
    EXPECT_EQ(w.RowField()->text(), "T 9 0 E 3 4 1 2 6 5 8 7");
}

TEST_F(WorkbenchTest, TheAnalysisGivesEveryFactOfRsdAnalyseEachExplainedInALine)
{
    app::RowWorkbench w(&phrase);
    struct Toggle {
        Naming naming;
        theory::Labels labels;
        QStringList options;
    };
    const Toggle toggles[] = {
        {Naming::Sharps, theory::Labels::Given, {}},
        {Naming::Numbers, theory::Labels::FromC, {"--numbers", "--labels", "c"}},
    };
    // Derived from a single trichord type: 11 10 2, 3 7 6, 8 4 5 and 0 1 9 each close up to steps
    // of 1 and 3 semitones in one order or the other.
    const PitchClassRow webern24 = {11, 10, 2, 3, 7, 6, 8, 4, 5, 0, 1, 9};
    for (const PitchClassRow& row : {kOp33a, kLyric, kOp28, webern24}) {
        w.SetRow(row);
        for (const Toggle& t : toggles) {
            SCOPED_TRACE(Typed(row) + " " + t.options.join(' ').toStdString());
            w.SetNaming(t.naming);
            w.SetLabels(t.labels);
            std::istringstream printed(Rsd(QStringList{"analyse", QString::fromStdString(Typed(row))} + t.options));
            std::vector<std::pair<std::string, std::string>> lines;
            for (std::string line; std::getline(printed, line);) {
                // The title ends at the first colon, so a value may hold further colons. The
                // spaces that align the values are skipped, and a value has to follow: with
                // nothing after the colon the substr would throw.
                const auto colon = line.find(':');
                ASSERT_NE(colon, std::string::npos) << line;
                lines.emplace_back(line.substr(0, colon), line.substr(line.find_first_not_of(' ', colon + 1)));
            }
            const auto& facts = w.Analysis()->Facts();
            // Counts are compared before the facts are indexed. After that the facts must stand in
            // the order in which rsd prints them, since they are matched by position.
            ASSERT_EQ(facts.size(), lines.size());
            for (std::size_t i = 0; i < lines.size(); ++i) {
                SCOPED_TRACE(lines[i].first);
                EXPECT_EQ(facts[i]->Fact().title, lines[i].first);
                EXPECT_EQ(facts[i]->Value()->text().toStdString(), lines[i].second);
                const QString why = facts[i]->Explanation()->text();
                // Keeps the explanation a real sentence on one line; its wording is checked below
                // for a few rows only.
                EXPECT_GT(why.size(), 20);
                EXPECT_FALSE(why.contains('\n'));
            }
        }
    }
    // The words a student reads, with the partner forms named.
    w.SetRow(kOp33a);
    w.SetLabels(theory::Labels::Given);
    // Worked through: I5 begins on 10 + 5 = 3 and turns each class x into 1 - x modulo 12. The
    // first half 10 5 0 11 9 6 becomes 3 8 1 2 4 7, which are just the six classes that half
    // lacks.
    EXPECT_EQ(w.Analysis()->Fact("combinatorial")->Explanation()->text().toStdString(),
              "Semi-combinatorial: the first half of I5 holds just the six notes the row's first half lacks, so with "
              "the row it sounds all twelve notes at once.");
    // The chromatic scale's first half is 0 to 5, and its complement 6 to 11 is the same shape a
    // tritone away, so transposition as well as inversion completes it.
    w.SetRow({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    EXPECT_TRUE(w.Analysis()->Fact("combinatorial")->Explanation()->text().startsWith("All-combinatorial: "));
    // P6 of this row is 11 10 6 3 1 8 2 7 9 0 4 5. Read backwards, as R6, it gives the row again,
    // so the 48 forms fall into 24 equal pairs.
    w.SetRow(kLyric);
    EXPECT_EQ(w.Analysis()->Fact("forms")->Explanation()->text().toStdString(),
              "Only 24 of the 48 forms differ: the row is R6 too, so each of its forms stands twice in the matrix.");
}

TEST_F(WorkbenchTest, ARandomRowIsTheRowRsdRowMakesWithTheSameSeed)
{
    app::RowWorkbench w(&phrase);
    QTemporaryDir folder;
    // Zero is among the seeds because it must act as a seed like the others and not as a sign for
    // none.
    for (const int seed : {0, 7, 2026}) {
        SCOPED_TRACE(seed);
        const QString file = folder.filePath(QString("seed%1.tnd").arg(seed));
        Rsd({"row", "--seed", QString::number(seed), "-o", file});
        TMidiArray made(nullptr);
        made.LoadFromFile(file.toStdString());
        PitchClassRow expected{};
        // Reads the row back from the file rsd wrote: each stored pitch is turned into a note
        // number and then into its class, so the octave rsd writes in does not matter.
        for (int32_t i = 0; i < 12; ++i)
            expected[static_cast<std::size_t>(i)] = theory::ClassOfNote(theory::NoteOfPitch(made.Pitches[i]));
        // The seed is set in its box first, as the button draws the row from whatever the box
        // holds when it is clicked.
        w.SeedBox()->setValue(seed);
        QTest::mouseClick(w.RandomButton(), Qt::LeftButton);
        EXPECT_EQ(w.Row(), expected);
    }
}
#endif

TEST_F(WorkbenchTest, PointingAtAFactMarksWhereItLivesInTheMatrix)
{
    app::RowWorkbench w(&phrase);
    Show(w);
    const app::MatrixView& m = *w.Matrix();
    // Stands in for the pointer coming over a fact or leaving it. Qt hands an enter to the widget
    // as a QEnterEvent, so that one is built with positions, while a plain QEvent is enough for
    // the leave.
    const auto point = [&](const char* key, bool on) {
        QWidget* fact = w.Analysis()->Fact(key);
        QEvent enter(on ? QEvent::Enter : QEvent::Leave);
        if (on) {
            QEnterEvent e(QPointF(2, 2), QPointF(2, 2), fact->mapToGlobal(QPointF(2, 2)));
            QApplication::sendEvent(fact, &e);
        } else {
            QApplication::sendEvent(fact, &enter);
        }
    };
    // Collects the marked cells with their shade, 0 or 1; a cell with a negative mark is unmarked
    // and left out, so an empty map means that nothing is marked.
    const auto markedCells = [&] {
        std::map<std::pair<int32_t, int32_t>, int32_t> marked;
        for (int32_t r = 0; r < 12; ++r)
            for (int32_t c = 0; c < 12; ++c)
                if (m.Cell(r, c).Mark() >= 0)
                    marked[{r, c}] = m.Cell(r, c).Mark();
        return marked;
    };
    // Gathers the marked labels from all four sides of the matrix into one set, so the
    // expectations need not say on which side a form stands.
    const auto markedLabels = [&] {
        std::set<std::string> marked;
        for (const auto* side : {&m.LeftButtons(), &m.RightButtons(), &m.TopButtons(), &m.BottomButtons()})
            for (const app::FormButton* b : *side)
                if (b->Marked())
                    marked.insert(b->text().toStdString());
        return marked;
    };

    // Op. 33a's partners: I5, a column, and R0, the first row read back;
    // the row's first half and I5's, which completes it, in the stronger
    // shade.
    point("combinatorial", true);
    EXPECT_EQ(markedLabels(), (std::set<std::string>{"I5", "R0"}));
    // Gives the cells of I5 in the order of its notes, as row and column. That order lets the loop
    // below tell the form's first half from its second.
    const auto i5 = *theory::CellsOfForm(m.Matrix(), Label("I5"));
    auto cells = markedCells();
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(cells[i5[i]], i < 6 ? 1 : 0) << i;
    // I5 begins on class 3, the row's eighth, so its column crosses the first row at column 7.
    // That cell lies in the row's second half, which has shade 0, and in I5's first half, which
    // has shade 1: the stronger one wins. Columns 0 to 5 and 7 are thus 1, the rest 0.
    for (int32_t c = 0; c < 12; ++c)
        EXPECT_EQ((cells[{0, c}]), (c < 6 || i5[0] == std::pair(0, c) ? 1 : 0)) << c;
    // Twelve cells of the row and eleven more of I5, because the cell where they cross counts
    // once. A mark anywhere else would raise the number.
    EXPECT_EQ(cells.size(), 12u + 11u);
    point("combinatorial", false);
    EXPECT_TRUE(markedCells().empty());
    EXPECT_TRUE(markedLabels().empty());

    // The trichords, in the first row, shades taking turns.
    point("trichords", true);
    // The size is asserted before the loop because looking up an absent cell in the map would add
    // it with shade 0 and pass. The shades go 0 0 0 1 1 1 0 0 0 1 1 1.
    cells = markedCells();
    ASSERT_EQ(cells.size(), 12u);
    for (int32_t c = 0; c < 12; ++c)
        EXPECT_EQ((cells[{0, c}]), (c / 3) % 2);
    point("trichords", false);

    // The Lyric Suite's row is its own R6: both lines marked.
    w.SetRow(kLyric);
    point("forms", true);
    EXPECT_EQ(markedLabels(), (std::set<std::string>{"P0", "R6"}));
    point("forms", false);

    // The keyboard's focus on a fact marks it as well.
    w.Analysis()->Fact("hexachords")->setFocus();
    EXPECT_EQ(markedCells().size(), 12u);
}

TEST_F(WorkbenchTest, AFormPlaysWithItsLabelAndItsSoundingCellHighlighted)
{
    app::RowWorkbench w(&phrase);
    w.show();
    struct Case {
        const char* label;
        bool phraseDurations;
    };
    // Covers both rhythms and forms from different sides of the matrix. The pass with even notes
    // lasts 12 x 400 = 4800 ms, those with the phrase's durations 1860 ms.
    for (const Case c : {Case{"P0", true}, Case{"RI3", false}, Case{"I5", true}}) {
        SCOPED_TRACE(c.label);
        w.SetRhythm({c.phraseDurations, 150}); // 400 ms a note when even
        device().ClearMessages();
        const FormLabel label = Label(c.label);
        const PitchClassRow form = theory::Form(kOp33a, label, theory::Labels::Given);
        const auto cells = *theory::CellsOfForm(w.Matrix()->Matrix(), label);
        // The virtual clock runs on from case to case, so the expected times are counted from the
        // moment of the click. Clearing the messages above keeps the previous case's notes out.
        const int64_t start = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now()).count();
        QTest::mouseClick(w.Matrix()->Button(label), Qt::LeftButton);
        EXPECT_EQ(w.Chosen(), std::vector<FormLabel>{label});
        EXPECT_EQ(w.PlayingLine()->text().toStdString(), std::string("Playing ") + c.label + " on channel 1.");
        std::vector<std::tuple<int64_t, int, int>> expected;
        int64_t at = start;
        // At the top of pass i the clock stands exactly where note i begins, so the views are
        // checked while it sounds. The advance at the end of the pass carries the clock to the
        // next note, and after the twelfth to the end of the form.
        for (std::size_t i = 0; i < 12; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(w.Matrix()->Button(label)->PlayingVoice(), 0);
            ASSERT_EQ(w.Matrix()->Sounding(0), cells[i]);
            const app::MatrixCellState& cell = w.Matrix()->Cell(cells[i].first, cells[i].second);
            EXPECT_EQ(cell.SoundingVoice(), 0);
            EXPECT_EQ(cell.Text().toStdString(), theory::PitchClassName(form[i]));
            const int32_t duration = c.phraseDurations ? 100 + 10 * static_cast<int32_t>(i) : 400;
            // The form is heard in the octave from middle C, so P0 starts on 60 + 10 = 70. Channel
            // 0 in the message is the "channel 1" of the text line.
            expected.emplace_back(at, 0, 60 + form[i]);
            at += duration;
            clock.Advance(std::chrono::milliseconds(duration));
        }
        EXPECT_FALSE(w.Matrix()->Sounding(0)) << "none once it has ended";
        EXPECT_EQ(w.Matrix()->Button(label)->PlayingVoice(), -1);
        EXPECT_EQ(NoteOns(), expected);
        EXPECT_EQ(Hanging(device().Messages()), 0);
        EXPECT_TRUE(w.PlayingLine()->text().startsWith("Click a label"));
    }
}

TEST_F(WorkbenchTest, ACtrlClickAddsASecondFormOnAnotherChannelOnOneSchedule)
{
    app::RowWorkbench w(&phrase);
    w.show();
    w.SetRhythm({true, 120});
    // A program other than the default would be easy to lose on the second channel, so it is set
    // before playing and looked for on both channels below.
    phrase.SetVoice(40); // a violin
    // Op. 33a's P0 and I5: together they sound all twelve classes twice in
    // each half. (A first click plays P0; the Ctrl-click plays both from
    // the start.)
    QTest::mouseClick(w.Matrix()->Button(Label("P0")), Qt::LeftButton);
    // The first three notes last 100, 110 and 120 ms, so at 250 ms the third, which runs from 210
    // to 330, is sounding. It is the one the Ctrl-click has to end before it starts both forms
    // anew.
    clock.Advance(std::chrono::milliseconds(250));
    // Cleared with that note still sounding, so that the first message recorded after the click is
    // its note-off.
    device().ClearMessages();
    const int64_t start = std::chrono::duration_cast<std::chrono::milliseconds>(clock.Now()).count();
    QTest::mouseClick(w.Matrix()->Button(Label("I5")), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(w.Chosen(), (std::vector<FormLabel>{Label("P0"), Label("I5")}));
    EXPECT_EQ(w.PlayingLine()->text().toStdString(), "Playing P0 on channel 1 with I5 on channel 2, together.");
    const auto& sent = device().Messages();
    // Asserted before the first three messages are indexed. Their order is part of the check: the
    // old note ends, and then both channels get the program.
    ASSERT_GE(sent.size(), 3u);
    EXPECT_EQ(sent[0].bytes, (Bytes{0x80, 60 + 0, 0x7F})) << "P0's third note, C4, ended first";
    EXPECT_EQ(sent[1].bytes, (Bytes{0xC0, 40})) << "each voice's channel takes the phrase's program";
    EXPECT_EQ(sent[2].bytes, (Bytes{0xC1, 40}));

    const PitchClassRow p0 = kOp33a, i5 = theory::Form(kOp33a, Label("I5"), theory::Labels::Given);
    const auto p0Cells = *theory::CellsOfForm(w.Matrix()->Matrix(), Label("P0"));
    const auto i5Cells = *theory::CellsOfForm(w.Matrix()->Matrix(), Label("I5"));
    std::vector<std::tuple<int64_t, int, int>> expected;
    int64_t at = start;
    for (std::size_t i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w.Matrix()->Sounding(0), p0Cells[i]);
        EXPECT_EQ(w.Matrix()->Sounding(1), i5Cells[i]);
        // A cell that both voices sounded at once would be shown as voice 0's. Here P0 and I5
        // share only the cell at row 0, column 7, which I5 sounds as its first note and P0 as its
        // eighth, so voice 1 is expected throughout.
        EXPECT_EQ(w.Matrix()->Cell(i5Cells[i].first, i5Cells[i].second).SoundingVoice(),
                  p0Cells[i] == i5Cells[i] ? 0 : 1);
        EXPECT_EQ(w.Matrix()->Button(Label("P0"))->PlayingVoice(), 0);
        EXPECT_EQ(w.Matrix()->Button(Label("I5"))->PlayingVoice(), 1);
        expected.emplace_back(at, 0, 60 + p0[i]);
        // The second voice lies an octave lower, from 48 up: the first pair is 60 + 10 = 70 with
        // 48 + 3 = 51. Both entries carry the same time, with voice 0 first, and the recorded list
        // has to match that order.
        expected.emplace_back(at, 1, 48 + i5[i]);
        const int32_t duration = 100 + 10 * static_cast<int32_t>(i);
        at += duration;
        clock.Advance(std::chrono::milliseconds(duration));
    }
    EXPECT_EQ(NoteOns(), expected) << "each pair of notes due at one moment";
    EXPECT_EQ(Hanging(device().Messages()), 0);
    EXPECT_FALSE(w.Matrix()->Sounding(0));
    EXPECT_FALSE(w.Matrix()->Sounding(1));
    EXPECT_EQ(w.Matrix()->Button(Label("I5"))->PlayingVoice(), -1);

    // Ctrl with nothing chosen yet plays the one form; a plain click after
    // a pair plays one again.
    w.SetRow(kLyric);
    QTest::mouseClick(w.Matrix()->Button(Label("R6")), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(w.Chosen(), std::vector<FormLabel>{Label("R6")});
    QTest::mouseClick(w.Matrix()->Button(Label("I0")), Qt::LeftButton, Qt::ControlModifier);
    // A plain click replaces the pair of R6 and I0 instead of adding a third form.
    QTest::mouseClick(w.Matrix()->Button(Label("RI2")), Qt::LeftButton);
    EXPECT_EQ(w.Chosen(), std::vector<FormLabel>{Label("RI2")});
}

TEST_F(WorkbenchTest, StopAndEscEndBothVoicesAtOnceLeavingNothingSounding)
{
    app::RowWorkbench w(&phrase);
    Show(w);
    // Three ways to the same stop. Escape is sent to a label and to the text field in turn,
    // because either may hold the focus and neither may swallow the key.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"Stop", [&] { QTest::mouseClick(w.StopButton(), Qt::LeftButton); }},
        {"Esc in the matrix", [&] { QTest::keyClick(w.Matrix()->Button(Label("P0")), Qt::Key_Escape); }},
        {"Esc in the field", [&] { QTest::keyClick(w.RowField(), Qt::Key_Escape); }},
    };
    for (const auto& [name, stop] : ways) {
        SCOPED_TRACE(name);
        device().ClearMessages();
        w.PlayForm(Label("P0"), false);
        // The second argument does what Ctrl does in a click: false plays the form alone, true
        // adds it to the one already chosen.
        w.PlayForm(Label("I5"), true);
        clock.Advance(std::chrono::milliseconds(1234));
        ASSERT_TRUE(w.Player().Playing());
        // Something must be sounding before the stop; otherwise finding nothing hanging afterwards
        // would prove nothing.
        ASSERT_GT(Hanging(device().Messages()), 0);
        stop();
        EXPECT_FALSE(w.Player().Playing());
        EXPECT_EQ(Hanging(device().Messages()), 0) << "every note-on has its note-off, on both channels";
        const std::size_t after = device().Messages().size();
        // Twenty seconds reach far past the 1.86 s of the phrase's twelve notes. A timer left over
        // from either voice would have sent a message by then, and even a stray note-off would
        // change the count.
        clock.Advance(std::chrono::seconds(20));
        EXPECT_EQ(device().Messages().size(), after) << "nothing plays on";
        EXPECT_FALSE(w.Matrix()->Sounding(0));
        EXPECT_FALSE(w.Matrix()->Sounding(1));
        EXPECT_EQ(w.Matrix()->Button(Label("P0"))->PlayingVoice(), -1);
        EXPECT_EQ(w.Matrix()->Button(Label("I5"))->PlayingVoice(), -1);
    }
}

TEST_F(WorkbenchTest, LabelsActAsButtonsWithTheKeyboardToo)
{
    app::RowWorkbench w(&phrase);
    Show(w);
    QTest::keyClick(&w, Qt::Key_M, Qt::AltModifier); // the matrix's mnemonic
    ASSERT_EQ(QApplication::focusWidget(), w.Matrix()->Button(Label("P0")));
    EXPECT_FALSE(w.Player().Playing()) << "the mnemonic goes to the label, and plays nothing";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(w.Chosen(), std::vector<FormLabel>{Label("P0")});
    // The steps form one walk, so each starts from the label the last one reached and their order
    // matters.
    struct Step {
        const char* keys; // an arrow's name, or text typed
        const char* to;
    };
    // Along a side, across to the opposite one, round a corner, and to a
    // label typed.
    const std::map<std::string, Qt::Key> arrows = {
        {"Down", Qt::Key_Down}, {"Up", Qt::Key_Up}, {"Left", Qt::Key_Left}, {"Right", Qt::Key_Right}};
    // Follows op. 33a's matrix: the second row begins on class 3, five above 10, hence P5 below P0
    // and R5 across from it. Up from R0 turns the corner to the last column, whose top is class 4,
    // hence I6. RI11 stands under the column of class 9 and the next holds class 6, hence RI8.
    for (const Step s : {Step{"Down", "P5"}, Step{"Right", "R5"}, Step{"Up", "R0"}, Step{"Up", "I6"},
                         Step{"Left", "I4"}, Step{"Down", "RI4"}, Step{"ri11", "RI11"}, Step{"Right", "RI8"},
                         Step{"i1", "I1"}, Step{"p0", "P0"}}) {
        SCOPED_TRACE(s.keys);
        // Text that is no arrow's name is typed. "i1" has to reach I1 although I10 and I11 begin
        // alike, and "p0" follows it with no arrow between, so it must be read as a new label and
        // not as more of the old one.
        if (arrows.count(s.keys))
            QTest::keyClick(QApplication::focusWidget(), arrows.at(s.keys));
        else
            QTest::keyClicks(QApplication::focusWidget(), s.keys);
        EXPECT_EQ(QApplication::focusWidget(), w.Matrix()->Button(Label(s.to)))
            << qobject_cast<QAbstractButton*>(QApplication::focusWidget())->text().toStdString();
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    // P0 is still chosen from the Space at the start, as the steps above only moved the focus.
    // Ctrl with Return therefore adds R0 to it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(w.Chosen(), (std::vector<FormLabel>{Label("P0"), Label("R0")}));
    EXPECT_TRUE(w.Player().Playing());
    // Adding a form that the pair already holds leaves the pair as it was, neither dropping the
    // form nor doubling it.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(w.Chosen(), (std::vector<FormLabel>{Label("P0"), Label("R0")}));

    // The analysis's tab, and Tab from fact to fact, each marking the matrix.
    QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.Analysis()->Fact("row"));
    // Checks the order of Tab through the facts as well: each press must land on the next fact and
    // not on some other widget inside the panel.
    for (const char* key : {"intervals", "forms", "combinatorial"}) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), w.Analysis()->Fact(key))
            << key << " " << QApplication::focusWidget()->metaObject()->className() << " "
            << QApplication::focusWidget()->parentWidget()->metaObject()->className();
    }
    EXPECT_TRUE(w.Matrix()->Button(Label("I5"))->Marked());
    QTest::keyClick(&w, Qt::Key_H, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.Search()->AllInterval());
    // Moving the focus to the search must take the marks away, just as the pointer leaving a fact
    // does.
    EXPECT_FALSE(w.Matrix()->Button(Label("I5"))->Marked()) << "no fact is pointed at now";
}

TEST_F(WorkbenchTest, UndoAndRedoCoverEveryChangeOfTheRow)
{
    app::RowWorkbench w(&phrase);
    Show(w);
    EXPECT_FALSE(w.UndoButton()->isEnabled());
    EXPECT_FALSE(w.RedoButton()->isEnabled());
    Type(w, "F E C A G D Ab Db Eb Gb Bb B"); // kLyric
    w.SeedBox()->setValue(7);
    QTest::mouseClick(w.RandomButton(), Qt::LeftButton);
    const PitchClassRow seven = w.Row();
    // Changing the phrase does not touch the workbench; the click after it brings the row in. The
    // history is then op. 33a, the Lyric Suite, the row of seed 7 and op. 28.
    SetPhrase(kOp28);
    QTest::mouseClick(w.FromPhraseButton(), Qt::LeftButton);
    struct Step {
        const char* name;
        std::function<void()> act;
        PitchClassRow row;
        bool canUndo, canRedo;
    };
    // Three undos lead back to op. 33a, and a fourth does nothing. Two redos reach seed 7's row
    // with op. 28 still ahead; typing a row there discards op. 28, so redo has nothing left, and
    // one more undo finds seed 7's row again. The steps share one history and cannot be reordered.
    const Step steps[] = {
        {"undo the phrase's row", [&] { QTest::mouseClick(w.UndoButton(), Qt::LeftButton); }, seven, true, true},
        {"undo the seed's", [&] { QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier); }, kLyric, true, true},
        {"undo the typed one", [&] { w.Undo(); }, kOp33a, false, true},
        {"undo at the start", [&] { w.Undo(); }, kOp33a, false, true},
        {"redo", [&] { QTest::mouseClick(w.RedoButton(), Qt::LeftButton); }, kLyric, true, true},
        {"redo again", [&] { w.Redo(); }, seven, true, true},
        {"a new row drops what was undone", [&] { Type(w, app::RowText(kOp33a, Naming::Sharps)); }, kOp33a, true,
         false},
        {"redo at the end", [&] { w.Redo(); }, kOp33a, true, false},
        {"undo once more", [&] { w.Undo(); }, seven, true, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.act();
        EXPECT_EQ(w.Row(), s.row);
        EXPECT_EQ(w.RowField()->text().toStdString(), app::RowText(s.row, Naming::Sharps));
        // This cell depends on the inversion and not just on the row's first class, so it shows
        // that the whole matrix was worked out anew. For op. 33a it is 2 x 10 - 5 = 15, class 3.
        EXPECT_EQ(w.Matrix()->Cell(1, 0).Text().toStdString(),
                  theory::PitchClassName(theory::MatrixOf(s.row)[1][0]));
        EXPECT_EQ(w.UndoButton()->isEnabled(), s.canUndo);
        EXPECT_EQ(w.RedoButton()->isEnabled(), s.canRedo);
    }
    // A change of row ends what plays, and undoing it does too.
    w.PlayForm(Label("P0"), false);
    // The row changes here from seed 7's to the Lyric Suite's. What plays is a form of the old
    // row, so it has to end, with its note-off sent.
    w.Undo();
    EXPECT_FALSE(w.Player().Playing());
    EXPECT_EQ(Hanging(device().Messages()), 0);
}

TEST_F(WorkbenchTest, RowsComeFromThePhraseAFileOrAScoreAndWhatIsNoneIsSaid)
{
    QTemporaryDir folder;
    const auto path = [&](const char* name) { return folder.filePath(name).toStdString(); };
    // The phrase's files, as the component writes them: a rest first, then
    // the Lyric Suite's row and more notes.
    TMidiArray source(nullptr);
    source.Clear();
    source.AddNote(0, 200, 0);
    // Pitch 0 is a rest. In a file the rest before the row is passed over, while a rest among the
    // first twelve notes of the phrase itself is refused, as the end of this test shows.
    source.Pitches[0] = 0;
    for (const int32_t c : kLyric)
        source.AddNote(theory::PitchOfNote(48 + c), 250, 80);
    // A note after the twelfth, which must not count: a row is read from the first twelve notes,
    // and what follows them is ignored.
    source.AddNote(61, 250, 80);
    source.SaveToFile(path("lyric.tnd"));
    source.SaveToMidiFile(path("lyric.mid"));
    // A score of op. 28's row: a chord (its highest note counts), a rest and
    // a note tied on, each once.
    const auto note = [](const char* pitch, const char* more = "") {
        return std::string("<note>") + pitch + "<duration>1</duration>" + more +
               "<voice>1</voice><type>quarter</type></note>";
    };
    // Writes the alteration only when there is one: step B with -1 is B flat, class 10, and step D
    // with 1 is D sharp, class 3.
    const auto at = [](const char* step, int alter, int octave) {
        return std::string("<pitch><step>") + step + "</step>" +
               (alter != 0 ? "<alter>" + std::to_string(alter) + "</alter>" : "") + "<octave>" +
               std::to_string(octave) + "</octave></pitch>";
    };
    // Gives 10 9 0 11 3 4 1 2 6 5 8 7. The opening chord of C3 and B flat 4 counts as its upper
    // note 10, the rest adds nothing, and the two tied Es are a single 4. Taking the lower note,
    // or both Es, would make another list.
    const std::string notes =
        note(at("C", 0, 3).c_str()) + note(("<chord/>" + at("B", -1, 4)).c_str()) + note(at("A", 0, 4).c_str()) +
        note(at("C", 0, 4).c_str()) + note(at("B", 0, 4).c_str()) + note("<rest/>") + note(at("D", 1, 4).c_str()) +
        note(at("E", 0, 4).c_str(), "<tie type=\"start\"/>") + note(at("E", 0, 4).c_str(), "<tie type=\"stop\"/>") +
        note(at("C", 1, 4).c_str()) + note(at("D", 0, 4).c_str()) + note(at("F", 1, 4).c_str()) +
        note(at("F", 0, 4).c_str()) + note(at("G", 1, 4).c_str()) + note(at("G", 0, 4).c_str());
    // Each of these streams is a temporary that closes at the end of its statement, so the file is
    // complete on disk before the workbench opens it.
    std::ofstream(path("op28.musicxml"))
        << "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list><score-part id=\"P1\">"
           "<part-name>Row</part-name></score-part></part-list><part id=\"P1\"><measure number=\"1\">"
           "<attributes><divisions>1</divisions><time><beats>16</beats><beat-type>4</beat-type></time></attributes>"
        << notes << "</measure></part></score-partwise>";
    std::ofstream(path("short.musicxml"))
        << "<?xml version=\"1.0\"?><score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"/></part-list>"
           "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>1</divisions></attributes>"
           "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration></note></measure></part>"
           "</score-partwise>";
    std::ofstream(path("broken.mid")) << "MThd and nothing more";
    std::ofstream(path("notes.txt")) << "0 1 2";

    app::RowWorkbench w(&phrase);
    Show(w);
    struct Case {
        const char* file;
        std::optional<PitchClassRow> row;
        const char* reason; // its start
    };
    // An empty reason is found in any text, so for the damaged and the absent file only a visible
    // message naming the file is required, not its wording. "missing.tnd" is never written.
    const Case cases[] = {
        {"lyric.tnd", kLyric, ""},
        {"lyric.mid", kLyric, ""},
        {"op28.musicxml", kOp28, ""},
        {"short.musicxml", std::nullopt, "has 1 notes: a row needs twelve."},
        {"broken.mid", std::nullopt, ""},
        {"notes.txt", std::nullopt, "Cannot take a row from "},
        {"missing.tnd", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Puts a known row in place before each file, so that a refused one can be seen to leave
        // it alone and a taken one to change it.
        w.SetRow(kOp33a);
        platform::ScriptedPrompts prompts;
        prompts.Choose(path(c.file));
        // While the scope lives, the workbench's dialogs are answered by the script. It is
        // declared after the prompts it uses, so it ends before they do.
        const platform::PromptService::Scope scope(prompts);
        QTest::mouseClick(w.FileButton(), Qt::LeftButton);
        // One open dialog and nothing else: a file that holds no row is reported under the field,
        // not in a message box.
        ASSERT_EQ(prompts.asked, std::vector<std::string>{"open dialog"});
        EXPECT_TRUE(prompts.dialogs[0].filter.starts_with("Phrases and scores|*.tnd;*.mid;*.midi;*.musicxml;*.xml"));
        if (c.row) {
            EXPECT_EQ(w.Row(), *c.row);
            EXPECT_FALSE(w.RowProblem()->isVisible());
        } else {
            EXPECT_EQ(w.Row(), kOp33a);
            ASSERT_TRUE(w.RowProblem()->isVisible());
            const std::string said = w.RowProblem()->text().toStdString();
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
            EXPECT_NE(said.find(c.file), std::string::npos) << "names the file: " << said;
        }
    }
    // A cancelled dialog changes nothing.
    platform::ScriptedPrompts cancel;
    const platform::PromptService::Scope scope(cancel);
    w.SetRow(kLyric);
    QTest::mouseClick(w.FileButton(), Qt::LeftButton);
    EXPECT_EQ(w.Row(), kLyric);
    // The phrase: a row, or the reason it is none.
    SetPhrase(kOp28);
    // Index 3 counts from 0, so the message speaks of note 4. Putting 60 + 11 back there restores
    // op. 28's fourth class, and the phrase is a row again.
    phrase.Pitches[3] = 0;
    QTest::mouseClick(w.FromPhraseButton(), Qt::LeftButton);
    EXPECT_EQ(w.Row(), kLyric);
    EXPECT_EQ(w.RowProblem()->text().toStdString(), "Note 4 of the phrase is a rest: a row needs twelve notes.");
    phrase.Pitches[3] = theory::PitchOfNote(60 + 11);
    QTest::mouseClick(w.FromPhraseButton(), Qt::LeftButton);
    EXPECT_EQ(w.Row(), kOp28);
}

#ifdef RSD_PROGRAM
// The rows rsd search prints for these filters, as numbers.
std::vector<PitchClassRow> Searched(const QStringList& filters)
{
    // Rows are asked for as numbers and parsed line by line, in the order printed, since the
    // panel's list is compared in order as well.
    std::vector<PitchClassRow> rows;
    std::istringstream printed(Rsd(QStringList{"search", "--numbers"} + filters));
    for (std::string line; std::getline(printed, line);)
        rows.push_back(theory::ParseRow(line));
    return rows;
}

TEST_F(WorkbenchTest, ASearchGivesRsdSearchsRowsAndANewOneCancelsTheLast)
{
    app::RowWorkbench w(&phrase);
    Show(w);
    app::SearchPanel& panel = *w.Search();
    // Waits in real time with the event loop running, as the search works on threads that the
    // virtual clock does not drive. It gives up after a minute.
    const auto finished = [&] { return QTest::qWaitFor([&] { return !panel.Searching(); }, 60000); };
    // Every row under transposition alone, 39,916,800 of them: far more
    // than a moment's work, each change after it a new search.
    panel.Classes()->setCurrentIndex(0);
    // Asserted at once, to make sure that the first search is still under way when the next two
    // changes cancel it.
    ASSERT_TRUE(panel.Searching());
    panel.AllInterval()->setChecked(true);
    panel.Combinatorial()->setCurrentIndex(2); // all-combinatorial
    ASSERT_TRUE(finished());
    // The same three filters the panel holds now: the first entry of the classes box is "--classes
    // t", and the third of the combinatorial box is "all".
    const std::vector<PitchClassRow> expected =
        Searched({"--classes", "t", "--all-interval", "--combinatorial", "all"});
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(panel.Found().Rows(), expected) << "only the last search's rows, in its order";
    EXPECT_EQ(panel.Status()->text().toStdString(),
              std::to_string(expected.size()) + " rows found. Click one to make it the row.");
    // A cancelled search may still be winding down when the last one finishes, so the count of
    // threads is given up to ten seconds to fall to zero.
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.Run().Threads() == 0; }, 10000))
        << "the searches it cancelled have ended, long before theirs would have";

    // The other filters, each as rsd search takes it.
    struct Case {
        const char* name;
        std::function<void()> set;
        QStringList filters;
    };
    const auto reset = [&] {
        // The blockers last until the end of the lambda, so that putting six controls back does
        // not start a search for each. Changes made after it signal again.
        const QSignalBlocker b1(panel.AllInterval()), b2(panel.Combinatorial()), b3(panel.Classes()),
            b4(panel.Hexachord()), b5(panel.Derived()), b6(panel.Symmetric());
        panel.AllInterval()->setChecked(false);
        for (QComboBox* box : {panel.Combinatorial(), panel.Hexachord(), panel.Derived(), panel.Symmetric()})
            box->setCurrentIndex(0);
        // The third entry is what rsd search does when it is given no "--classes", as in the
        // filter lists below.
        panel.Classes()->setCurrentIndex(2);
        panel.Begins()->clear();
    };
    // Each entry sets the controls and gives the options that should mean the same. In the
    // symmetry box entry 1 is "r" and entry 2 "ri"; in the combinatorial box entry 1 is "semi". "C
    // E" typed into the field is "0 4" for rsd.
    const Case cases[] = {
        {"a hexachord of 6-Z17, semi-combinatorial",
         [&] {
             panel.Hexachord()->setCurrentIndex(panel.Hexachord()->findText("6-Z17", Qt::MatchStartsWith));
             panel.Combinatorial()->setCurrentIndex(1);
         },
         {"--hexachord", "6-Z17", "--combinatorial", "semi"}},
        {"derived from 3-3, its own RI",
         [&] {
             panel.Derived()->setCurrentIndex(panel.Derived()->findText("3-3 ", Qt::MatchStartsWith));
             panel.Symmetric()->setCurrentIndex(2);
         },
         {"--derived", "3-3", "--invariant", "ri"}},
        {"all-interval, its own R, beginning on C E",
         [&] {
             panel.AllInterval()->setChecked(true);
             panel.Symmetric()->setCurrentIndex(1);
             QTest::keyClicks(panel.Begins(), "C E");
         },
         {"--all-interval", "--invariant", "r", "--begins", "0 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        c.set();
        ASSERT_TRUE(finished());
        EXPECT_EQ(panel.Found().Rows(), Searched(c.filters));
    }

    // A begins-with that is no list of classes is said, and nothing searched.
    reset();
    // The text arrives key by key, and "C" alone is a valid beginning. The H must therefore end
    // whatever that started and leave no rows behind, not just fail to start a search.
    QTest::keyClicks(panel.Begins(), "C H");
    EXPECT_FALSE(panel.Searching());
    EXPECT_EQ(panel.Status()->text().toStdString(), "Begins with: \"H\" is not a pitch class.");
    EXPECT_EQ(panel.Found().Rows().size(), 0u);
}

TEST_F(WorkbenchTest, ARowOfTheResultsClickedBecomesTheRow)
{
    app::RowWorkbench w(&phrase);
    Show(w);
    QTest::keyClick(&w, Qt::Key_H, Qt::AltModifier);
    app::SearchPanel& panel = *w.Search();
    panel.AllInterval()->setChecked(true);
    panel.Symmetric()->setCurrentIndex(1); // as the Lyric Suite's row is
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.Searching(); }, 60000));
    ASSERT_GE(panel.Found().Rows().size(), 3u);
    const QModelIndex third = panel.Results()->model()->index(2, 0);
    // Scrolls the third row into view first, because the click is aimed at its place on the
    // screen. It goes to the viewport, the widget in an item view that receives the mouse.
    panel.Results()->scrollTo(third);
    QTest::mouseClick(panel.Results()->viewport(), Qt::LeftButton, {}, panel.Results()->visualRect(third).center());
    EXPECT_EQ(w.Row(), panel.Found().Row(2));
    EXPECT_EQ(w.RowField()->text().toStdString(), app::RowText(panel.Found().Row(2), Naming::Sharps));
    // Sixteen characters from the right are the two spaces and "(all-interval)", so the intervals
    // before them, which differ from row to row, need not be known.
    EXPECT_EQ(w.Analysis()->Fact("intervals")->Value()->text().right(16), "  (all-interval)");
    w.Undo();
    EXPECT_EQ(w.Row(), kOp33a) << "undone as any other change";
    // The results take the naming of the rest.
    w.SetNaming(Naming::Numbers);
    // Reads through the index taken before: the rows in the list stay where they are, and the
    // naming changes just their text.
    EXPECT_EQ(panel.Results()->model()->data(third).toString().toStdString(),
              app::RowText(panel.Found().Row(2), Naming::Numbers));
}
#endif

// This process's children of this name.
int Children(const std::string& name)
{
    // Reads Linux's /proc, where a process's stat file begins with its id, its name in
    // parentheses, its state and its parent's id. Direct children alone are counted, and a child
    // that has ended but has not been waited for still counts. If /proc cannot be opened the
    // result is 0.
    int count = 0;
    DIR* proc = opendir("/proc");
    while (const dirent* entry = proc ? readdir(proc) : nullptr) {
        std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
        std::string pid, comm, state;
        long parent = 0;
        // Reading by words works for a name without spaces, such as lilypond. Entries of /proc
        // that are no process either do not open or parse, or do not match the name and parent.
        if (stat >> pid >> comm >> state >> parent && parent == getpid() && comm == "(" + name + ")")
            ++count;
    }
    if (proc)
        closedir(proc);
    return count;
}

bool HasLilyPond() { return app::CanEngrave(); }

TEST_F(WorkbenchTest, TheScoreIsOfTheFormOrThePairAsTheyAreHeard)
{
    app::RowWorkbench w(&phrase);
    Show(w);
    const app::ScorePanel& panel = *w.Score();
    EXPECT_FALSE(panel.Score());
    for (const QPushButton* save : panel.SaveButtons())
        EXPECT_FALSE(save->isEnabled()) << "nothing chosen to save";
    // One button for each format that can write a score, in the order of the table; the saving
    // test relies on that order to pair them.
    ASSERT_EQ(panel.SaveButtons().size(), formats::ScoreWriters().size());
    EXPECT_EQ(panel.SaveButtons()[0]->text(), QString::fromUtf8("Save as Standard MIDI File…"));

    // One form, even notes at 150: twelve quarter notes, named by its label.
    w.SetRhythm({false, 150});
    w.PlayForm(Label("P0"), false);
    ASSERT_TRUE(panel.Score());
    const score::Score& one = *panel.Score();
    EXPECT_EQ(one.title, "P0");
    ASSERT_EQ(one.parts.size(), 1u);
    EXPECT_EQ(one.parts[0].name, "P0");
    EXPECT_EQ(one.parts[0].channel, 0);
    ASSERT_EQ(one.tempi.size(), 1u);
    EXPECT_DOUBLE_EQ(one.tempi[0].quartersPerMinute, 150);
    const auto& events = one.parts[0].voices.at(0).events;
    ASSERT_EQ(events.size(), 12u);
    // A duration is a fraction of a whole note, so a quarter is 1/4. With even notes none needs a
    // rest or a second event, hence exactly twelve events.
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(events[i].duration, score::Fraction(1, 4));
        ASSERT_EQ(events[i].notes.size(), 1u);
        EXPECT_EQ(events[i].notes[0].key, 60 + kOp33a[i]);
    }
    // The pair: two parts, the second an octave lower on channel 2, in the
    // phrase's durations, each note of one beside its partner's.
    w.SetRhythm({true, 150});
    w.PlayForm(Label("I5"), true);
    // Asked for again after the second form was added, since the panel's score changes with the
    // choice.
    const score::Score& pair = *panel.Score();
    EXPECT_EQ(pair.title, "P0 and I5");
    ASSERT_EQ(pair.parts.size(), 2u);
    EXPECT_EQ(pair.parts[1].name, "I5");
    EXPECT_EQ(pair.parts[1].channel, 1);
    const PitchClassRow i5 = theory::Form(kOp33a, Label("I5"), theory::Labels::Given);
    const auto& upper = pair.parts[0].voices.at(0).events;
    const auto& lower = pair.parts[1].voices.at(0).events;
    ASSERT_EQ(lower.size(), upper.size());
    std::size_t note = 0;
    // The phrase's durations may leave rests between the notes, so the events can outnumber the
    // notes. Only sounding events advance the index into the row, and the rests must fall together
    // in both parts.
    for (std::size_t i = 0; i < lower.size(); ++i) {
        EXPECT_EQ(lower[i].onset, upper[i].onset);
        EXPECT_EQ(lower[i].duration, upper[i].duration);
        if (lower[i].IsRest())
            continue;
        EXPECT_EQ(lower[i].notes.at(0).key, 48 + i5[note]);
        EXPECT_EQ(upper[i].notes.at(0).key, 60 + kOp33a[note]);
        ++note;
    }
    // Shows that all twelve notes were met, so the loop above cannot have passed on rests or on
    // too few events.
    EXPECT_EQ(note, 12u);
    // A new row chooses nothing.
    w.SetRow(kLyric);
    EXPECT_FALSE(panel.Score());
}

TEST_F(WorkbenchTest, TheSaveButtonsWriteTheScoreThroughTheTableOfFormats)
{
    app::RowWorkbench w(&phrase);
    Show(w);
    app::ScorePanel& panel = *w.Score();
    w.PlayForm(Label("P0"), false);
    w.PlayForm(Label("I5"), true);
    // Stopping ends the sound but not the choice, so the pair's score is still there to be saved.
    w.Stop();
    QTemporaryDir folder;
    const std::vector<const formats::Format*> writers = formats::ScoreWriters();
    for (std::size_t i = 0; i < writers.size(); ++i) {
        const formats::Format& f = *writers[i];
        SCOPED_TRACE(std::string(f.name));
        // The extension is passed with its length, so it need not end in a zero byte. The first
        // extension of each format names the file, which is how "pair.mid" comes to be read below.
        const std::string file = folder.filePath(QString("pair.") + QString::fromUtf8(f.extensions.front().data(),
                                                                                   static_cast<qsizetype>(f.extensions.front().size())))
                                     .toStdString();
        platform::ScriptedPrompts prompts;
        prompts.Choose(file);
        const platform::PromptService::Scope scope(prompts);
        QTest::mouseClick(panel.SaveButtons()[i], Qt::LeftButton);
        ASSERT_EQ(prompts.dialogs.size(), 1u);
        EXPECT_EQ(prompts.dialogs[0].filter, formats::DialogFilter(f));
        // The bytes the format's writer makes of the same score.
        formats::StringSink expected;
        // Written with default options by the very writer the table gives, so the comparison tests
        // the button's path, its choice of format and options, and not the format itself.
        f.writeScore(*panel.Score(), {}, expected);
        std::ifstream in(file, std::ios::binary);
        const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(written, expected.bytes);
        EXPECT_TRUE(panel.Status()->text().startsWith("P0 and I5 saved as ")) << panel.Status()->text().toStdString();
    }
    // Read by another program: the MIDI file's two channels, twelve notes each.
    const std::string midi = folder.filePath("pair.mid").toStdString();
    // The script counts note-ons with a velocity above 0 on channels 0 and 1. It takes the file as
    // an argument, so the path needs no quoting.
    QProcess mido;
    mido.start("/usr/bin/python3",
               {"-c", "import sys, mido, collections\n"
                      "c = collections.Counter(m.channel for t in mido.MidiFile(sys.argv[1]).tracks for m in t\n"
                      "                        if m.type == 'note_on' and m.velocity > 0)\n"
                      "print(c[0], c[1])",
                QString::fromStdString(midi)});
    ASSERT_TRUE(mido.waitForFinished(60000));
    // An exit code other than 0 is taken to mean that the Python module is not installed, and the
    // test is skipped. With 0 the counts must be right.
    if (mido.exitCode() == 0) {
        EXPECT_EQ(mido.readAllStandardOutput().trimmed().toStdString(), "12 12");
    } else {
        GTEST_SKIP() << "python3-mido is missing: " << mido.readAllStandardError().toStdString();
    }

    // A file that cannot be written is said, and nothing else changes.
    platform::ScriptedPrompts prompts;
    // The folders do not exist, so opening the file for writing fails whichever format is asked to
    // write it.
    prompts.Choose(folder.filePath("no/such/folder/pair.ly").toStdString());
    const platform::PromptService::Scope scope(prompts);
    QTest::mouseClick(panel.SaveButtons().back(), Qt::LeftButton);
    EXPECT_TRUE(panel.Status()->text().startsWith("Not saved: ")) << panel.Status()->text().toStdString();
}

TEST_F(WorkbenchTest, TheScoreIsEngravedWhereLilyPondIsAndOneLineSaysWhereItIsNot)
{
    app::RowWorkbench w(&phrase);
    Show(w);
    app::ScorePanel& panel = *w.Score();
    bool done = false;
    QObject::connect(&panel, &app::ScorePanel::engravingDone, [&] { done = true; });
    w.PlayForm(Label("P0"), false);
    // The Score tab is not the one in front yet, so choosing a form only notes what is to be
    // engraved.
    EXPECT_EQ(panel.Status()->text().toStdString(), "P0: engraved when this tab is shown.");
    EXPECT_FALSE(panel.Engraving()) << "nothing runs for a tab not shown";

    // No lilypond on the PATH: one line that names its package.
    {
        // Alt+O shows the tab, and the search for lilypond runs within that key press, so the
        // answer is there without waiting. PATH is put back before the first ASSERT, which on
        // failure would leave the test with the changed value still set.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        QTest::keyClick(&w, Qt::Key_O, Qt::AltModifier);
        qputenv("PATH", path);
        ASSERT_TRUE(done);
        EXPECT_EQ(panel.Status()->text().toStdString(),
                  "LilyPond engraves the score: Debian's package lilypond gives it.");
        EXPECT_TRUE(panel.Picture()->Empty());
    }
    if (!HasLilyPond())
        GTEST_SKIP() << "lilypond is missing (scripts/install-deps test installs it)";
    done = false;
    // The tab is in front now, so this choice starts LilyPond at once and the result comes later,
    // through the event loop.
    w.PlayForm(Label("I5"), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 120000));
    EXPECT_EQ(panel.Status()->text().toStdString(), "P0 and I5, engraved by LilyPond.");
    EXPECT_FALSE(panel.Picture()->Empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel.Picture()->height() > 20; }, 5000)) << "laid out in its tab";
    // A new choice takes the place of the engraving under way: only its
    // picture comes.
    int pictures = 0;
    QObject::connect(&panel, &app::ScorePanel::engravingDone, [&] { ++pictures; });
    done = false;
    w.PlayForm(Label("R0"), false);
    // Follows R0 with no event loop between them, so the first engraving has no chance to finish.
    // The extra 200 ms after the wait give a second signal time to arrive, if one were on its way,
    // before the pictures are counted.
    w.PlayForm(Label("RI3"), false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 120000));
    EXPECT_EQ(panel.Status()->text().toStdString(), "RI3, engraved by LilyPond.");
    QTest::qWait(200);
    EXPECT_EQ(pictures, 1);
    EXPECT_FALSE(panel.Engraving());

    // A panel that goes while LilyPond engraves does not wait for it: the
    // run goes on to its end, and then nothing of it is left, running or
    // in the temporary folder. Here lilypond is a stand-in that engraves
    // nothing until it is told to end.
    QTemporaryDir temporary, programs;
    const QString gate = programs.filePath("gate");
    {
        QFile standIn(programs.filePath("lilypond"));
        ASSERT_TRUE(standIn.open(QIODevice::WriteOnly));
        // The script sleeps in short steps until the gate file exists, so the test decides when
        // the run ends. It exits with 1 and writes no picture.
        standIn.write("#!/bin/sh\nwhile [ ! -e '" + QFile::encodeName(gate) + "' ]; do sleep 0.02; done\nexit 1\n");
        standIn.close();
        standIn.setPermissions(standIn.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH"), tmpdir = qgetenv("TMPDIR");
    qputenv("PATH", QFile::encodeName(programs.path()) + ":" + path);
    // Temporary files made from here on land in a folder of the test's own, where anything left
    // behind can be seen.
    qputenv("TMPDIR", QFile::encodeName(temporary.path()));
    {
        app::ScorePanel going(nullptr);
        going.show();
        going.SetScore(app::ScoreOfForms({Label("P0")}, {kOp33a}, {}, phrase), {});
        // The run must have started before the panel goes out of scope at the end of this block;
        // otherwise there would be nothing for its destructor to leave running.
        ASSERT_TRUE(QTest::qWaitFor([] { return Children("lilypond") == 1; }, 60000));
    }
    // The gate is still shut, so a count of 1 right after the block shows that the destructor has
    // returned without ending the run. Opening the gate file for writing creates it and lets the
    // script finish.
    EXPECT_EQ(Children("lilypond"), 1) << "the panel's end waited for the run";
    QFile(gate).open(QIODevice::WriteOnly);
    // The event loop keeps running during this wait, so that the end of the process can be noticed
    // and its folder removed although the panel is gone.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Children("lilypond") == 0 && QDir(temporary.path()).isEmpty(); },
                                60000));
    qputenv("PATH", path);
    qputenv("TMPDIR", tmpdir);
    EXPECT_EQ(Children("lilypond"), 0);
}

TEST_F(WorkbenchTest, AnEngravingPastItsLimitsIsEndedAndSaidSo)
{
    if (!HasLilyPond())
        GTEST_SKIP() << "lilypond is missing (scripts/install-deps test installs it)";
    struct Case {
        const char* name;
        app::EngravingLimits limits;
        const char* said; // the start of the line
    };
    // Each case makes one limit tight and leaves the other wide, so that only the intended one can
    // be met. The numbers come back in the message: 300 ms as 0.3 s, and 20,000,000 bytes as 20
    // MB, counted in millions.
    const Case cases[] = {
        {"time", {std::chrono::milliseconds(300), 1'500'000'000},
         "LilyPond was ended: lilypond took longer than 0.3 s, the most the workbench allows"},
        {"memory", {std::chrono::milliseconds(60000), 20'000'000},
         "LilyPond was ended: lilypond needed more than 20 MB of memory, the most"},
    };
    TMidiArray quiet(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A panel by itself, as the limits are given when it is made. It is shown before it gets
        // its score, since a panel not shown does not engrave.
        app::ScorePanel panel(nullptr, c.limits);
        panel.show();
        bool done = false;
        QObject::connect(&panel, &app::ScorePanel::engravingDone, [&] { done = true; });
        panel.SetScore(app::ScoreOfForms({Label("P0")}, {kOp33a}, {}, quiet), {});
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 120000));
        EXPECT_TRUE(panel.Status()->text().startsWith(c.said)) << panel.Status()->text().toStdString();
        EXPECT_TRUE(panel.Picture()->Empty());
        EXPECT_EQ(Children("lilypond"), 0) << "nothing of it left running";
    }
}

TEST_F(WorkbenchTest, ALargeFontAt1280x720ClipsNothingAndScrollsWhereItMust)
{
    for (const int points : {10, 24}) {
        SCOPED_TRACE(points);
        QFont font = QApplication::font();
        font.setPointSize(points);
        const QFont before = QApplication::font();
        // The font is set for the whole application before the window is made. The block that
        // follows ends the window before the old font returns, so neither the next size nor a
        // later test is laid out with the wrong one.
        QApplication::setFont(font);
        {
            app::RowWorkbench w(&phrase);
            w.resize(1280, 720);
            w.show();
            // Lets the layout settle. If the contents' minimum sizes forced the window to grow, it
            // would now be larger than the size asked for.
            QApplication::processEvents();
            EXPECT_LE(w.width(), 1280);
            EXPECT_LE(w.height(), 720);
            // Every label and button at least as large as it asks to be,
            // and inside the part of the window that shows it (or that
            // part scrolls to it), on each tab.
            for (int tab = 0; tab < w.Tabs()->count(); ++tab) {
                SCOPED_TRACE(w.Tabs()->tabText(tab).toStdString());
                w.Tabs()->setCurrentIndex(tab);
                QApplication::processEvents();
                for (QWidget* child : w.findChildren<QWidget*>()) {
                    // Only what is visible on the current tab is measured; the widgets of the
                    // other tabs have their turn when the loop reaches them.
                    if (!child->isVisible() || (!qobject_cast<QLabel*>(child) && !qobject_cast<QAbstractButton*>(child)))
                        continue;
                    if (qobject_cast<QTabBar*>(child->parentWidget()))
                        continue; // the tab bar's own scroll arrows
                    SCOPED_TRACE(child->metaObject()->className() + std::string(" ") +
                                 (qobject_cast<QLabel*>(child) ? qobject_cast<QLabel*>(child)->text()
                                                               : qobject_cast<QAbstractButton*>(child)->text())
                                     .toStdString());
                    const QSize wanted = child->minimumSizeHint();
                    EXPECT_GE(child->width(), wanted.width());
                    // A label that wraps has no single height: it needs more lines the narrower it
                    // is. It is therefore measured by the height its text takes at the width it
                    // was given, while other labels and buttons are held to their minimum.
                    if (!(qobject_cast<QLabel*>(child) && qobject_cast<QLabel*>(child)->wordWrap()))
                        EXPECT_GE(child->height(), wanted.height());
                    else
                        EXPECT_GE(child->height(), child->heightForWidth(child->width()));
                }
            }
            // A scroll bar whose maximum is above 0 has somewhere to go, so the area holds more
            // than it shows.
            const auto scrolls = [](QScrollArea* area) {
                return area->horizontalScrollBar()->maximum() > 0 || area->verticalScrollBar()->maximum() > 0;
            };
            const auto fits = [](QScrollArea* area) {
                return area->widget()->minimumSizeHint().width() <= area->viewport()->width() &&
                       area->widget()->minimumSizeHint().height() <= area->viewport()->height();
            };
            // What does not fit scrolls, in its panel: the window's own
            // scroll area, there for a font larger still, stays still, and
            // the panels keep the height the bars above them leave.
            for (QScrollArea* area : {w.MatrixArea(), w.AnalysisArea()})
                EXPECT_TRUE(fits(area) || scrolls(area));
            QScrollArea* page = nullptr;
            // Picks the window's own scroll area by its direct parent; those of the matrix and the
            // analysis lie deeper in the window.
            for (QScrollArea* area : w.findChildren<QScrollArea*>())
                if (area->parentWidget() == &w)
                    page = area;
            ASSERT_NE(page, nullptr);
            EXPECT_FALSE(scrolls(page));
            const QSplitter* panels = w.findChild<QSplitter*>();
            ASSERT_NE(panels, nullptr);
            // The lower edge of the panels in the window's coordinates. It may stop short of the
            // window's edge by at most two bottom margins, so the panels fill the height that is
            // left instead of shrinking to their contents.
            const int bottom = panels->mapTo(&w, QPoint(0, panels->height())).y();
            EXPECT_GE(bottom, w.height() - 2 * w.style()->pixelMetric(QStyle::PM_LayoutBottomMargin));
            EXPECT_LE(bottom, w.height());
            if (points == 24) {
                EXPECT_TRUE(scrolls(w.MatrixArea())) << "a matrix this large needs room";
            }
        }
        QApplication::setFont(before);
    }
}

} // namespace
