#include "app/RowFacts.h"

#include "theory/PitchNames.h"
#include "theory/RowAnalysis.h"

#include <algorithm>
#include <set>

namespace app {
namespace {

using theory::FormLabel;
using theory::PitchClassRow;

template <typename Items, typename Text>
std::string Joined(const Items& items, Text text, const char* gap = " ")
{
    std::string joined;
    for (const auto& item : items)
        joined += (joined.empty() ? "" : gap) + text(item);
    return joined;
}

std::string LabelTexts(const std::vector<FormLabel>& labels)
{
    return Joined(labels, [](FormLabel l) { return theory::LabelText(l); }, ", ");
}

// "I5", "I5 and RI11", "I5, R6 and RI11".
std::string Listed(const std::vector<FormLabel>& labels)
{
    std::string text;
    for (std::size_t i = 0; i < labels.size(); ++i)
        text += (i == 0 ? "" : i + 1 == labels.size() ? " and " : ", ") + theory::LabelText(labels[i]);
    return text;
}

// A list of forms, whichever container the analysis keeps them in.
template <typename Forms>
std::vector<FormLabel> ListOf(const Forms& forms)
{
    std::vector<FormLabel> list;
    for (const FormLabel l : forms)
        list.push_back(l);
    return list;
}

// The discrete segments of `size` classes, as they stand in the row, with
// their set classes' names and prime forms, as rsd analyse writes them.
struct Segments {
    std::string value;
    std::vector<std::string> names;
    MatrixMarks marks; // their cells in the matrix's first row, shades taking turns
};

template <typename List>
Segments SegmentsOf(const PitchClassRow& row, const List& list, int32_t size, Naming naming)
{
    Segments s;
    int32_t k = 0;
    for (const auto& segment : list) {
        const int32_t start = k * size;
        std::vector<int32_t> classes(row.begin() + start, row.begin() + start + size);
        std::vector<int32_t> prime;
        for (const int32_t c : segment.setClass.primeForm)
            prime.push_back(c);
        const std::string name(segment.setClass.name);
        s.value += (k == 0 ? "" : "  |  ") + Joined(classes, [&](int32_t c) { return ClassText(c, naming); }) + " " +
                   name + " [" + Joined(prime, theory::PitchClassNumber, ",") + "]";
        s.names.push_back(name);
        for (int32_t i = 0; i < size; ++i)
            s.marks.cells.push_back({{0, start + i}, k % 2});
        ++k;
    }
    return s;
}

} // namespace

std::vector<RowFact> RowFacts(const PitchClassRow& row, theory::Labels labels, Naming naming)
{
    const theory::RowAnalysis a = theory::Analyse(row, labels);
    const theory::LabelledMatrix labelled = theory::LabelMatrix(row, labels);
    const FormLabel self = labelled.left[0]; // the matrix's first row is the row
    const auto named = [&](int32_t c) { return ClassText(c, naming); };
    std::vector<RowFact> facts;

    facts.push_back({"row", "Row", Joined(row, named),
                     "The twelve pitch classes in the order given, each once: the matrix's first row, " +
                         theory::LabelText(self) + ".",
                     {{self}, {}}});

    std::set<int32_t> intervals(a.intervals.begin(), a.intervals.end());
    facts.push_back(
        {"intervals", "Intervals",
         Joined(a.intervals, [](int32_t i) { return std::to_string(i); }) + (a.allInterval ? "  (all-interval)" : ""),
         a.allInterval ? "Semitones up from each note to the next: all-interval, each of the eleven intervals once."
                       : "Semitones up from each note to the next: " + std::to_string(intervals.size()) +
                             " of the eleven intervals; an all-interval row has each once.",
         {{self}, {}}});

    const std::vector<FormLabel> equal = ListOf(a.formsEqualToRow);
    std::vector<FormLabel> others;
    std::copy_if(equal.begin(), equal.end(), std::back_inserter(others), [&](FormLabel l) { return !(l == self); });
    facts.push_back({"forms", "Distinct forms",
                     std::to_string(a.distinctForms) + "; the row itself is " + LabelTexts(equal),
                     others.empty() ? "All 48 forms (twelve each of P, I, R and RI) are different rows."
                                    : "Only " + std::to_string(a.distinctForms) + " of the 48 forms differ: the row is " +
                                          Listed(others) + " too, so each of its forms stands twice in the matrix.",
                     {equal, {}}});

    const std::vector<FormLabel> partners = ListOf(a.combinatorialForms);
    std::vector<FormLabel> real; // all but R0, the row read backwards, which every row has
    for (const FormLabel l : partners) {
        PitchClassRow backwards = row;
        std::reverse(backwards.begin(), backwards.end());
        if (!(l.kind == theory::FormKind::R && theory::Form(row, l, labels) == backwards))
            real.push_back(l);
    }
    std::string combinatorial;
    if (a.allCombinatorial)
        combinatorial = "All-combinatorial: the first half of each of " + Listed(real) +
                        " holds just the six notes the row's first half lacks, with P, I and RI forms alike; each "
                        "sounds all twelve notes with the row.";
    else if (a.semiCombinatorial)
        combinatorial = "Semi-combinatorial: the first half of " + Listed(real) +
                        " holds just the six notes the row's first half lacks, so with the row it sounds all "
                        "twelve notes at once.";
    else
        combinatorial = "Not combinatorial: only the row read backwards holds in its first half the six notes the "
                        "row's first half lacks.";
    // Every partner's line, and in the stronger shade the row's first half
    // with each first half that completes it (but the row read backwards's,
    // which is the row's own second half).
    MatrixMarks partnerMarks{partners, {}};
    std::vector<FormLabel> halves{self};
    halves.insert(halves.end(), real.begin(), real.end());
    for (const FormLabel l : halves)
        if (const auto cells = theory::CellsOfForm(labelled, l))
            for (std::size_t i = 0; i < 6; ++i)
                partnerMarks.cells.push_back({(*cells)[i], 1});
    facts.push_back({"combinatorial", "Combinatorial",
                     LabelTexts(partners) + (a.allCombinatorial    ? "  (all-combinatorial)"
                                             : a.semiCombinatorial ? "  (semi-combinatorial)"
                                                                   : "  (R0 only: not combinatorial)"),
                     combinatorial, partnerMarks});

    const Segments trichords = SegmentsOf(row, a.trichords, 3, naming);
    const Segments tetrachords = SegmentsOf(row, a.tetrachords, 4, naming);
    const Segments hexachords = SegmentsOf(row, a.hexachords, 6, naming);
    facts.push_back({"trichords", "Trichords", trichords.value,
                     "The row cut into four groups of three notes, each named by its set class: Forte's name and "
                     "prime form.",
                     trichords.marks});
    facts.push_back({"tetrachords", "Tetrachords", tetrachords.value,
                     "The row cut into three groups of four notes, each named by its set class.", tetrachords.marks});
    facts.push_back({"hexachords", "Hexachords", hexachords.value,
                     "The row's two halves of six notes, each named by its set class; together they hold all twelve.",
                     hexachords.marks});

    std::string derived = "no", why;
    MatrixMarks derivedMarks;
    if (a.derivedFromTrichords) {
        derived = "from trichord " + trichords.names[0];
        why = "Derived: all four trichords are of one set class, " + trichords.names[0] +
              ", so the row is built of one shape of three notes";
        derivedMarks = trichords.marks;
    }
    if (a.derivedFromTetrachords) {
        derived = (a.derivedFromTrichords ? derived + ", and from tetrachord " : "from tetrachord ") +
                  tetrachords.names[0];
        why = (a.derivedFromTrichords ? why + ", and all three tetrachords of one, "
                                      : "Derived: all three tetrachords are of one set class, ") +
              tetrachords.names[0];
        if (!a.derivedFromTrichords)
            derivedMarks = tetrachords.marks;
    }
    facts.push_back({"derived", "Derived", derived,
                     why.empty() ? "Not derived: neither its trichords nor its tetrachords are all of one set class."
                                 : why + ".",
                     derivedMarks});
    return facts;
}

} // namespace app
