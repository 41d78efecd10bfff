// rsd find: every statement of a row's forms in a score (theory/RowFinder.h
// says what counts as one), in order of time, with its form, voice, bars
// and notes; as JSON for scripts.

#include "cli/Commands.h"

#include "cli/Values.h"
#include "formats/Files.h"
#include "formats/ScoreChoice.h"
#include "platform/Quoting.h"
#include "score/RowsInScore.h"
#include "score/Timeline.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace cli {
namespace {

using score::StruckNote;

std::string FormsText(const theory::Statement& s)
{
    std::string text;
    for (const theory::FormLabel& l : s.forms)
        text += (text.empty() ? "" : "=") + theory::LabelText(l);
    return text;
}

// Whole numbers as ranges: "1-12", "3 5-7".
std::string Ranges(std::vector<int32_t> numbers)
{
    std::sort(numbers.begin(), numbers.end());
    std::string text;
    for (std::size_t i = 0; i < numbers.size();) {
        std::size_t j = i;
        while (j + 1 < numbers.size() && numbers[j + 1] == numbers[j] + 1)
            ++j;
        text += (text.empty() ? "" : " ") + std::to_string(numbers[i]) + (j > i ? "-" + std::to_string(numbers[j]) : "");
        i = j + 1;
    }
    return text;
}

// The parts and voices a statement's notes are in, in order of first note,
// each with its note numbers: "1-12" for one voice, "1.1:13-18 1.2:1-6"
// (part.voice:notes) for more.
std::string NotesText(const theory::Statement& s, const std::vector<StruckNote>& notes)
{
    std::vector<std::pair<int32_t, int32_t>> voices;
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> numbers;
    for (const theory::StatementNote& n : s.notes) {
        const StruckNote& note = notes[static_cast<std::size_t>(n.note)];
        const std::pair<int32_t, int32_t> voice{note.part, note.voice};
        if (numbers.find(voice) == numbers.end())
            voices.push_back(voice);
        numbers[voice].push_back(note.number);
    }
    if (voices.size() == 1)
        return Ranges(numbers.begin()->second);
    std::string text;
    for (const auto& v : voices)
        text += (text.empty() ? "" : " ") + std::to_string(v.first + 1) + "." + std::to_string(v.second + 1) + ":" +
                Ranges(numbers[v]);
    return text;
}

// "part 1 voice 2", "part 2 voices 1,2", "parts 1,3".
std::string WhereText(const theory::Statement& s, const std::vector<StruckNote>& notes)
{
    std::vector<int32_t> parts, voices;
    for (const theory::StatementNote& n : s.notes) {
        const StruckNote& note = notes[static_cast<std::size_t>(n.note)];
        if (std::find(parts.begin(), parts.end(), note.part + 1) == parts.end())
            parts.push_back(note.part + 1);
        if (std::find(voices.begin(), voices.end(), note.voice + 1) == voices.end())
            voices.push_back(note.voice + 1);
    }
    std::sort(parts.begin(), parts.end());
    std::sort(voices.begin(), voices.end());
    const auto list = [](const std::vector<int32_t>& xs) {
        std::string text;
        for (const int32_t x : xs)
            text += (text.empty() ? "" : ",") + std::to_string(x);
        return text;
    };
    if (parts.size() > 1)
        return "parts " + list(parts);
    return "part " + list(parts) + (voices.size() > 1 ? " voices " : " voice ") + list(voices);
}

struct Place {
    int32_t bar = 1;
    std::string beat;
    std::string Text() const { return "bar " + std::to_string(bar) + " beat " + beat; }
};

Place PlaceOf(const score::Timeline& timeline, const StruckNote& note)
{
    const score::BarPosition p = timeline.PositionOf(note.onset);
    return {p.bar, score::BeatText(p.Beat())};
}

// A JSON string of UTF-8 text.
std::string JsonText(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string JsonPlace(const Place& p)
{
    return "{\"bar\": " + std::to_string(p.bar) + ", \"beat\": " + JsonText(p.beat) + "}";
}

// A note as an object on one line; with its order position (from 1) where
// it is a statement's.
std::string JsonNote(const StruckNote& n, const score::Timeline& timeline, int32_t order = 0)
{
    const Place p = PlaceOf(timeline, n);
    return "{\"part\": " + std::to_string(n.part + 1) + ", \"voice\": " + std::to_string(n.voice + 1) +
           ", \"note\": " + std::to_string(n.number) + ", \"key\": " + std::to_string(n.key) +
           ", \"bar\": " + std::to_string(p.bar) + ", \"beat\": " + JsonText(p.beat) +
           (order > 0 ? ", \"order\": " + std::to_string(order) : std::string()) + "}";
}

// What --annotate may write: the formats that write scores as notation.
Kinds NotationScores()
{
    Kinds kinds;
    for (const formats::Format* f : formats::ScoreWriters())
        if (f->writeNotation)
            kinds.push_back(f);
    return kinds;
}

// The piece with the words of its statements above their notes: over each
// note its order number (a chord's in one line, upwards), and over the
// first number of each statement its forms; statement after statement,
// in their order, upwards.
score::Score Annotated(const score::Score& piece, const score::ScoreFindings& found, bool fromZero)
{
    score::Score out = piece;
    for (const theory::Statement& s : found.findings.statements) {
        std::vector<std::pair<const StruckNote*, std::vector<int32_t>>> events;
        for (const theory::StatementNote& n : s.notes) {
            const StruckNote& note = found.notes[static_cast<std::size_t>(n.note)];
            const auto same = [&](const auto& e) {
                return e.first->part == note.part && e.first->voice == note.voice && e.first->event == note.event;
            };
            auto it = std::find_if(events.begin(), events.end(), same);
            if (it == events.end())
                it = events.insert(events.end(), {&note, {}});
            it->second.push_back(n.position + (fromZero ? 0 : 1));
        }
        for (std::size_t i = 0; i < events.size(); ++i) {
            const StruckNote& at = *events[i].first;
            auto& words = out.parts[static_cast<std::size_t>(at.part)]
                              .voices[static_cast<std::size_t>(at.voice)]
                              .events[static_cast<std::size_t>(at.event)]
                              .words;
            std::vector<int32_t>& numbers = events[i].second;
            std::sort(numbers.begin(), numbers.end());
            numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
            std::string text;
            for (const int32_t n : numbers)
                text += (text.empty() ? "" : ",") + std::to_string(n);
            words.push_back(text);
            if (i == 0)
                words.push_back(FormsText(s)); // above its first number
        }
    }
    return out;
}

// The notes of the parts and voices --part and --voice choose (every one
// by default), numbered as in the whole score. Raises as formats::Chosen
// does for a part or voice the score lacks.
std::vector<StruckNote> NotesSearched(const score::Score& piece, const Arguments& a)
{
    std::vector<StruckNote> notes = score::StruckNotesOf(piece);
    if (a.part == 0 && a.voice == 0)
        return notes;
    const std::string described = a.piece == "-" ? "standard input" : platform::QuotedName(a.piece);
    formats::Chosen(piece, {a.part, a.voice}, described); // only to refuse what the score lacks
    std::erase_if(notes, [&](const StruckNote& n) {
        return (a.part > 0 && n.part + 1 != a.part) || (a.voice > 0 && n.voice + 1 != a.voice);
    });
    return notes;
}

int Find(const Arguments& a)
{
    Arguments ofRow = a; // --part and --voice choose from SCORE
    ofRow.part = ofRow.voice = 0;
    const theory::PitchClassRow row = RowIn(ofRow);
    const score::Score piece = LoadScore(a.piece);
    theory::FindOptions options;
    options.labels = LabelsOf(a);
    options.multiplied = a.multiplied;
    options.across = AcrossOf(a);
    const score::ScoreFindings found = score::FindRow(NotesSearched(piece, a), row, options);
    const score::Timeline timeline(piece);
    const auto& statements = found.findings.statements;
    const auto& notes = found.notes;
    const auto first = [&](const theory::Statement& s) {
        return PlaceOf(timeline, notes[static_cast<std::size_t>(s.notes.front().note)]);
    };
    const auto last = [&](const theory::Statement& s) {
        return PlaceOf(timeline, notes[static_cast<std::size_t>(s.notes.back().note)]);
    };
    const int32_t covered = static_cast<int32_t>(notes.size() - found.findings.uncovered.size());
    if (!a.annotate.empty()) {
        const formats::Format& f = formats::FormatOf(KindOf(a.annotate, "--annotate", NotationScores(), "no -"));
        formats::FileSink out(a.annotate);
        f.writeScore(Annotated(piece, found, a.numbers), {}, out);
        out.Commit();
    }

    if (a.json) {
        // Written as it goes: a QJsonDocument of every note, each an object,
        // took several times the finding's time and memory.
        std::string json = "{\n    \"row\": [";
        for (std::size_t i = 0; i < row.size(); ++i)
            json += (i == 0 ? "" : ", ") + std::to_string(row[i]);
        json += "],\n    \"labels\": " + JsonText(a.labels) + ",\n    \"multiplied\": " +
                (a.multiplied ? "true" : "false") + ",\n    \"across\": " + JsonText(a.across) +
                ",\n    \"notes\": " + std::to_string(notes.size()) + ",\n    \"covered\": " +
                std::to_string(covered) + ",\n    \"statements\": [";
        const auto number = [](int32_t n) { return n < 0 ? std::string("null") : std::to_string(n); };
        for (std::size_t k = 0; k < statements.size(); ++k) {
            const theory::Statement& s = statements[k];
            json += k == 0 ? "\n        {\"forms\": [" : ",\n        {\"forms\": [";
            for (std::size_t i = 0; i < s.forms.size(); ++i)
                json += (i == 0 ? "" : ", ") + JsonText(theory::LabelText(s.forms[i]));
            json += std::string("], \"scope\": \"") + theory::ScopeName(s.scope) + "\", \"part\": " +
                    number(s.part < 0 ? -1 : s.part + 1) + ", \"voice\": " + number(s.voice < 0 ? -1 : s.voice + 1) +
                    ", \"first\": " + JsonPlace(first(s)) + ", \"last\": " + JsonPlace(last(s)) +
                    ", \"elided_with\": " + number(s.elidedWith) + ", \"shared_notes\": " +
                    std::to_string(s.sharedNotes) + ", \"notes\": [";
            for (std::size_t i = 0; i < s.notes.size(); ++i)
                json += std::string(i == 0 ? "\n            " : ",\n            ") +
                        JsonNote(notes[static_cast<std::size_t>(s.notes[i].note)], timeline, s.notes[i].position + 1);
            json += "\n        ]}";
        }
        json += statements.empty() ? "]" : "\n    ]";
        if (a.uncovered) {
            json += ",\n    \"uncovered\": [";
            const auto& left = found.findings.uncovered;
            for (std::size_t i = 0; i < left.size(); ++i)
                json += std::string(i == 0 ? "\n        " : ",\n        ") +
                        JsonNote(notes[static_cast<std::size_t>(left[i])], timeline);
            json += left.empty() ? "]" : "\n    ]";
        }
        json += "\n}\n";
        std::fwrite(json.data(), 1, json.size(), stdout);
        return 0;
    }

    // Columns as wide as their longest entry.
    struct Line {
        std::string forms, where, from, to, held, elided;
    };
    std::vector<Line> lines;
    std::size_t widths[4] = {0, 0, 0, 0};
    for (const theory::Statement& s : statements) {
        Line l{FormsText(s), WhereText(s, notes), first(s).Text(), last(s).Text(), NotesText(s, notes), ""};
        if (s.elidedWith >= 0) {
            const theory::Statement& before = statements[static_cast<std::size_t>(s.elidedWith)];
            l.elided = "  elided with " + FormsText(before) + " of " + first(before).Text() + " (" +
                       std::to_string(s.sharedNotes) + (s.sharedNotes == 1 ? " note)" : " notes)");
        }
        widths[0] = std::max(widths[0], l.forms.size());
        widths[1] = std::max(widths[1], l.where.size());
        widths[2] = std::max(widths[2], l.from.size());
        widths[3] = std::max(widths[3], l.to.size());
        lines.push_back(std::move(l));
    }
    const auto padded = [](const std::string& text, std::size_t width) {
        return text + std::string(width - text.size(), ' ');
    };
    for (const Line& l : lines)
        std::printf("%s  %s  %s to %s  notes %s%s\n", padded(l.forms, widths[0]).c_str(),
                    padded(l.where, widths[1]).c_str(), padded(l.from, widths[2]).c_str(),
                    padded(l.to, widths[3]).c_str(), l.held.c_str(), l.elided.c_str());
    const std::size_t left = found.findings.uncovered.size();
    std::printf("%zu statement%s; %d of %zu notes in them, %zu in none%s\n", statements.size(),
                statements.size() == 1 ? "" : "s", covered, notes.size(), left,
                left > 0 && !a.uncovered ? " (--uncovered lists them)" : "");
    if (a.uncovered)
        for (const int32_t i : found.findings.uncovered) {
            const StruckNote& n = notes[static_cast<std::size_t>(i)];
            std::printf("  in none: part %d voice %d note %d, %s\n", n.part + 1, n.voice + 1, n.number,
                        PlaceOf(timeline, n).Text().c_str());
        }
    return 0;
}

} // namespace

void AddAcross(CLI::App& command, Arguments& a)
{
    command
        .add_option("--across", a.across,
                    "voices: also statements whose notes run across the voices of a part; parts: also across parts, "
                    "in order of onset (default: each voice on its own)")
        ->type_name("voices|parts")
        ->check(CLI::IsMember({"none", "voices", "parts"}));
}

theory::Across AcrossOf(const Arguments& a)
{
    if (a.across == "voices")
        return theory::Across::Voices;
    if (a.across == "parts")
        return theory::Across::Parts;
    if (a.across == "none")
        return theory::Across::None;
    throw BadOption("--across must be voices or parts, not \"" + a.across + "\".");
}

CLI::App* AddFind(CLI::App& app, Arguments& a, Runner& run)
{
    auto* find = app.add_subcommand("find", "Find every statement of a twelve-tone row's forms in a score");
    AddRowIn(*find, a, false);
    find->add_option("SCORE", a.piece,
                     "The score: " + formats::ExtensionsText(formats::ScoreReaders()) +
                         " (every part), a .tnd phrase, or - for standard input")
        ->required();
    find->add_option("--part", a.part, "Search only part N of SCORE (from 1; a MIDI file's parts are its tracks and "
                                       "channels)")
        ->type_name("N")
        ->check(CLI::Range(1, INT32_MAX));
    find->add_option("--voice", a.voice, "Search only voice N (from 1) of each part searched")
        ->type_name("N")
        ->check(CLI::Range(1, INT32_MAX));
    AddLabels(*find, a);
    find->add_flag("--multiplied", a.multiplied, "Also the M5P and M7P forms (each interval times 5 or 7)");
    AddAcross(*find, a);
    find->add_flag("--uncovered", a.uncovered, "List the notes that no statement holds");
    find->add_option("--annotate", a.annotate,
                     "Write the score to FILE (" + formats::WrittenExtensionsText(NotationScores()) +
                         ") with each statement's forms above its first note and the order numbers above its notes")
        ->type_name("FILE")
        ->each([](const std::string& name) { KindOf(name, "--annotate", NotationScores(), "no -"); });
    find->add_flag("--numbers", a.numbers, "With --annotate, order numbers 0 to 11 (default 1 to 12)");
    find->add_flag("--json", a.json, "For scripts: one JSON object; parts, voices and notes counted from 1");
    find->footer(
        "A statement of a form is a run of the notes of one voice (or, with --across, of the voices of a part, or\n"
        "of every part) in order of onset; notes struck together are one slice. Each slice is either the next\n"
        "order positions of the form, k classes for a slice of k classes in any order (a chord is an unordered\n"
        "segment; octave doublings count once), or a repeat of the slice before it (a repeated note or chord), or\n"
        "with the slice after it a repeat of the two before (a dyad repeated at once: x y x y). It begins with\n"
        "the form's first class (or classes), is stated once the twelfth has come, in two slices or more, and\n"
        "takes in the repeats that follow at once; anything else breaks it. Leading repeats of a note that ends\n"
        "another statement are that one's. A statement whose first notes are the last of the one before is\n"
        "elided with it, and says how many notes they share. Forms that fit the same notes (a row whose\n"
        "retrograde is one of its transpositions; forms apart only within chords) are one statement, every\n"
        "label given (\"P0=R6\"). Notes are numbered from 1 in each voice, in order of time, a chord's from\n"
        "the lowest up; a tie's continuation is no note. A statement across voices names its notes\n"
        "part.voice:numbers. --part and --voice narrow the search, never the numbering, and --annotate\n"
        "writes the whole score.\n"
        "Example: rsd find \"Bb F C B A F# C# D# G Ab D E\" op33a.musicxml --across voices");
    OnceParsed(*find, [&a] {
        if (a.in == "-" && a.piece == "-")
            throw BadOption("ROW and SCORE cannot both be standard input.");
        if ((a.track > 0 || a.channel > 0) && IsTypedRow(a.in))
            throw BadOption("--track and --channel choose the notes of ROW's MIDI file, and ROW is typed in; of SCORE, "
                            "--part and --voice choose.");
    });
    find->callback([&] { run = [&] { return Find(a); }; });
    return find;
}

} // namespace cli
