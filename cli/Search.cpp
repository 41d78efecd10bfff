// rsd search: every twelve-tone row looked through for the filters given
// (theory/RowSearch.h), one row of each class printed, or every row, or
// how many; the first written as a row phrase.

#include "cli/Commands.h"

#include "cli/Values.h"
#include "platform/Quoting.h"
#include "platform/Random.h"
#include "theory/RowSearch.h"

#include <sched.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>

namespace cli {
namespace {

using theory::PitchClassRow;

constexpr int64_t kMaxInt = 2'147'483'647;

// What the command line gave, as text until the query is made of it.
struct SearchOptions {
    bool allInterval = false, every = false, count = false;
    std::string combinatorial, with, derived, invariant, begins, classes = "tri", limit, random;
    std::vector<std::string> trichords, tetrachords, hexachords, contains, excluded, required, successions;
};

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A set class by Forte's name ("6-Z17") or by any set of it ("0 1 2 4 7 8"),
// of `size` classes. Raises BadOption naming the option.
theory::SetClass ClassOption(const std::string& option, const std::string& text, int32_t size, const char* what)
{
    const theory::SetClass* named = theory::FindSetClass(text);
    if (!named) {
        try {
            named = &theory::ClassOf(theory::PitchClassSet::Of(theory::ReadClasses(text).classes));
        } catch (const std::invalid_argument& e) {
            throw BadOption(option + " must be a set class, by Forte's name (\"3-11\") or as pitch classes " +
                            "(\"0 3 7\"), not " + platform::QuotedName(text) + ": " + e.what() + ".");
        }
    }
    if (size > 0 ? named->cardinality != size : named->cardinality != 3 && named->cardinality != 4)
        throw BadOption(option + " takes a class of " + what + ", and " + std::string(named->name) + " has " +
                        std::to_string(named->cardinality) + " pitch classes.");
    return *named;
}

// Classes in order, none twice: the segment a row begins with or holds.
std::vector<int32_t> SegmentOption(const std::string& option, const std::string& text)
{
    theory::TypedClasses typed;
    try {
        typed = theory::ReadClasses(text);
    } catch (const std::invalid_argument& e) {
        throw BadOption(option + " must be pitch classes in order (\"0 4 7\", \"C E G\"): " + e.what() + ".");
    }
    if (typed.classes.empty())
        throw BadOption(option + " must hold at least one pitch class.");
    uint32_t seen = 0;
    for (const int32_t c : typed.classes) {
        if (seen & (1u << c))
            throw BadOption(option + " holds pitch class " + ClassNumber(c) + " twice, and a row holds each once.");
        seen |= 1u << c;
    }
    if (typed.classes.size() > 12)
        throw BadOption(option + " holds more than 12 pitch classes.");
    return typed.classes;
}

// "POSITION INTERVALS": the intervals upwards from the class at a position.
theory::RowQuery::Succession SuccessionOption(const std::vector<std::string>& values)
{
    const std::string option = "--intervals-at";
    theory::RowQuery::Succession s;
    s.position = Integer(option + " POSITION", values.at(0), 0, 10);
    std::string text = values.at(1);
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream words(text);
    for (std::string word; words >> word;)
        s.intervals.push_back(Integer(option + " INTERVALS", word, 1, 11));
    if (s.intervals.empty())
        throw BadOption(option + " INTERVALS must hold at least one interval, 1 to 11.");
    if (s.position + static_cast<int64_t>(s.intervals.size()) > 11)
        throw BadOption(option + ": " + std::to_string(s.intervals.size()) + " intervals from position " +
                        std::to_string(s.position) + " run past the row's 11 (positions 0 to 11).");
    return s;
}

std::vector<theory::FormKind> KindsOption(const std::string& text)
{
    std::string list = text;
    std::replace(list.begin(), list.end(), ',', ' ');
    std::istringstream words(list);
    std::vector<theory::FormKind> kinds;
    for (std::string word; words >> word;) {
        if (const auto kind = theory::ParseFormKind(word))
            kinds.push_back(*kind);
        else
            throw BadOption("--combinatorial-with takes the kinds P, I, R and RI, not " + platform::QuotedName(word) +
                            ".");
    }
    if (kinds.empty())
        throw BadOption("--combinatorial-with must name at least one kind: P, I, R or RI.");
    return kinds;
}

theory::RowClasses ClassesOf(const std::string& name)
{
    static const std::pair<const char*, theory::RowClasses> kNames[] = {
        {"t", theory::RowClasses::T}, {"ti", theory::RowClasses::TI},
        {"tri", theory::RowClasses::TRI}, {"trim", theory::RowClasses::TRIM}};
    for (const auto& [text, classes] : kNames)
        if (Lower(name) == text)
            return classes;
    throw BadOption("--classes must be t, ti, tri or trim, not " + platform::QuotedName(name) + ".");
}

theory::RowQuery QueryOf(const SearchOptions& o)
{
    theory::RowQuery q;
    q.classes = ClassesOf(o.classes);
    q.everyRow = o.every;
    q.allInterval = o.allInterval;
    if (!o.combinatorial.empty())
        q.combinatorial =
            Lower(o.combinatorial) == "all" ? theory::Combinatoriality::All : theory::Combinatoriality::Semi;
    if (!o.with.empty())
        q.combinatorialWith = KindsOption(o.with);
    for (const std::string& t : o.trichords)
        q.trichords.push_back(ClassOption("--trichord", t, 3, "3 pitch classes"));
    for (const std::string& t : o.tetrachords)
        q.tetrachords.push_back(ClassOption("--tetrachord", t, 4, "4 pitch classes"));
    for (const std::string& t : o.hexachords)
        q.hexachords.push_back(ClassOption("--hexachord", t, 6, "6 pitch classes"));
    const auto tooMany = [](const std::vector<std::string>& given, std::size_t most, const char* option,
                            const char* what) {
        if (given.size() > most)
            throw BadOption(std::string(option) + " is given " + std::to_string(given.size()) +
                            " times, and a row has " + std::to_string(most) + " " + what + ".");
    };
    tooMany(o.trichords, 4, "--trichord", "discrete trichords");
    tooMany(o.tetrachords, 3, "--tetrachord", "discrete tetrachords");
    tooMany(o.hexachords, 2, "--hexachord", "discrete hexachords");
    if (!o.derived.empty())
        q.derivedFrom = ClassOption("--derived", o.derived, 0, "3 or 4 pitch classes (a trichord or a tetrachord)");
    if (!o.invariant.empty()) {
        (Lower(o.invariant) == "r" ? q.invariantR : q.invariantRI) = true;
    }
    if (!o.begins.empty())
        q.begins = SegmentOption("--begins", o.begins);
    for (const std::string& c : o.contains)
        q.contains.push_back(SegmentOption("--contains", c));
    for (const std::string& i : o.excluded)
        q.excludedIntervals.push_back(Integer("--no-interval", i, 1, 11));
    for (const std::string& i : o.required)
        q.requiredIntervals.push_back(Integer("--interval", i, 1, 11));
    for (std::size_t i = 0; i + 1 < o.successions.size(); i += 2)
        q.successions.push_back(SuccessionOption({o.successions[i], o.successions[i + 1]}));
    try {
        theory::CheckQuery(q);
    } catch (const theory::EBadQuery& e) {
        throw BadOption(std::string(e.what()) + ".");
    }
    return q;
}

// The processors this process may run on, which `taskset` limits.
int32_t Processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0; // one a processor the system has
    return std::max(1, CPU_COUNT(&set));
}

std::string RowText(const PitchClassRow& row, const Arguments& a)
{
    std::string text;
    for (const int32_t c : row)
        text += (text.empty() ? "" : " ") + ClassText(c, a);
    return text;
}

std::string RowJson(const PitchClassRow& row)
{
    std::string text = "[";
    for (std::size_t i = 0; i < row.size(); ++i)
        text += (i ? "," : "") + std::to_string(row[i]);
    return text + "]";
}

int Search(const Arguments& a, const SearchOptions& o)
{
    const theory::RowQuery query = QueryOf(o);
    const bool writing = !a.out.empty();
    // 0: not asked.
    const int64_t limit = o.limit.empty() ? 0 : Integer("--limit", o.limit, 1, kMaxInt);
    const int64_t random = o.random.empty() ? 0 : Integer("--random", o.random, 1, kMaxInt);
    const auto seed = SeedOf(a);
    const int32_t threads = Processors();
    const std::string classes = o.every ? "every row" : Lower(o.classes);

    if (o.count) {
        const int64_t count = theory::CountRows(query, threads);
        if (a.json)
            std::printf("{\"classes\": \"%s\", \"count\": %lld}\n", classes.c_str(), static_cast<long long>(count));
        else
            std::printf("%lld\n", static_cast<long long>(count));
        return 0;
    }

    // --random: of the M rows that pass, each is taken with the chance
    // (still wanted) / (still to come), one draw a row as they come (Knuth's
    // selection sampling): N of them, all equally likely, in order, on a
    // seed's draws the same everywhere, in no more memory for a large N.
    int64_t matches = 0;
    if (random) {
        if (seed)
            platform::RandomService::Current().Seed(*seed);
        matches = theory::CountRows(query, threads);
        if (matches > kMaxInt)
            throw BadValue("--random draws from at most 2147483647 rows, and " + std::to_string(matches) + " pass.");
    }
    // -1: all there are.
    const int64_t wanted = writing ? 1 : random ? std::min(random, matches) : limit ? limit : -1;

    std::optional<PitchClassRow> first;
    int64_t seen = 0, given = 0;
    if (a.json)
        std::printf("{\"classes\": \"%s\", \"rows\": [", classes.c_str());
    if (wanted != 0) {
        platform::RandomSource& draws = platform::RandomService::Current();
        const int64_t drawn = std::min(random, matches);
        theory::SearchRows(
            query,
            [&](const PitchClassRow& row) {
                const int64_t left = matches - seen++;
                if (random && draws.Integer(static_cast<int32_t>(left)) >= drawn - given)
                    return true;
                ++given;
                if (writing)
                    first = row;
                else if (a.json)
                    std::printf("%s\n  %s", given > 1 ? "," : "", RowJson(row).c_str());
                else
                    std::printf("%s\n", RowText(row, a).c_str());
                // A closed or full standard output ends the search too.
                return (wanted < 0 || given < wanted) && !std::ferror(stdout);
            },
            threads);
    }
    if (a.json)
        std::printf("%s], \"count\": %lld}\n", given ? "\n" : "", static_cast<long long>(given));
    if (!writing)
        return 0;
    if (!first)
        throw BadValue("no row passes these filters, so none is written to " + platform::QuotedName(a.out) + ".");
    Arguments row = a;
    row.from.clear();
    for (const int32_t c : *first)
        row.from += (row.from.empty() ? "" : " ") + ClassNumber(c);
    return WriteRow(row);
}

} // namespace

CLI::App* AddSearch(CLI::App& app, Arguments& a, Runner& run)
{
    auto o = std::make_shared<SearchOptions>();
    auto* search = app.add_subcommand(
        "search", "Look through all 479001600 twelve-tone rows for those that pass every filter given");
    const auto repeated = [](CLI::Option* option) {
        return option->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    };
    search->add_flag("--all-interval", o->allInterval, "Each interval 1 to 11 once between neighbours")
        ->group("Filters");
    search->add_option("--combinatorial", o->combinatorial,
                       "Hexachordally combinatorial, as rsd analyse says: semi (with forms of one kind of P, I and "
                       "RI) or all (with all three)")
        ->check(CLI::IsMember({"semi", "all"}, CLI::ignore_case))
        ->group("Filters");
    search->add_option("--combinatorial-with", o->with,
                       "Combinatorial with forms of each kind given: \"I\", \"P I RI\" (R: other than R0)")
        ->each([](const std::string& text) { KindsOption(text); })
        ->type_name("KINDS")
        ->group("Filters");
    const std::pair<const char*, std::vector<std::string>*> segments[] = {
        {"--trichord", &o->trichords}, {"--tetrachord", &o->tetrachords}, {"--hexachord", &o->hexachords}};
    const char* sizes[] = {"3", "4", "6"};
    const int32_t counts[] = {3, 4, 6};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string option = segments[i].first;
        const int32_t size = counts[i];
        repeated(search->add_option(option, *segments[i].second,
                                    std::string("A discrete ") + (option.c_str() + 2) + " (of " + sizes[i] +
                                        " classes in place) of this set class, by Forte's name or as pitch classes; "
                                        "again for another"))
            ->each([option, size, what = std::string(sizes[i]) + " pitch classes"](const std::string& text) {
                ClassOption(option, text, size, what.c_str());
            })
            ->type_name("CLASS")
            ->group("Filters");
    }
    search->add_option("--derived", o->derived,
                       "Derived: every discrete trichord of this class (3-3, \"0 1 4\"), or every tetrachord")
        ->each([](const std::string& text) { ClassOption("--derived", text, 0, "3 or 4 pitch classes"); })
        ->type_name("CLASS")
        ->group("Filters");
    search->add_option("--invariant", o->invariant,
                       "Equal to one of its own R forms (r) or RI forms (ri)")
        ->check(CLI::IsMember({"r", "ri"}, CLI::ignore_case))
        ->group("Filters");
    search->add_option("--begins", o->begins, "Beginning with these classes: \"0 1 4\", \"C Db E\"")
        ->each([](const std::string& text) { SegmentOption("--begins", text); })
        ->type_name("LIST")
        ->group("Filters");
    repeated(search->add_option("--contains", o->contains,
                                "Holding these classes side by side, in this order, somewhere: \"0 4 7\"; again for "
                                "another"))
        ->each([](const std::string& text) { SegmentOption("--contains", text); })
        ->type_name("LIST")
        ->group("Filters");
    repeated(search->add_option("--no-interval", o->excluded,
                                "No interval N between neighbours, 1..11, N and 12-N being one (6: no tritone); "
                                "again for another"))
        ->each([](const std::string& text) { Integer("--no-interval", text, 1, 11); })
        ->type_name("N")
        ->group("Filters");
    repeated(search->add_option("--interval", o->required,
                                "Interval N at least once between neighbours, as for --no-interval; again for "
                                "another"))
        ->each([](const std::string& text) { Integer("--interval", text, 1, 11); })
        ->type_name("N")
        ->group("Filters");
    search->add_option("--intervals-at", o->successions,
                       "These intervals upwards, 1..11, from the class at POSITION (0..10) on: --intervals-at 0 "
                       "\"1 3\"; again for another")
        ->type_size(2)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("POSITION INTERVALS")
        ->group("Filters");

    auto* every = search->add_flag("--all", o->every, "Every row that passes, not one of each class")->group("Classes");
    search->add_option("--classes", o->classes,
                       "What makes rows one class: t (transpositions), ti (and inversions), tri (and retrogrades and "
                       "retrograde inversions; the default), trim (and the M5 and M7 forms)")
        ->check(CLI::IsMember({"t", "ti", "tri", "trim"}, CLI::ignore_case))
        ->excludes(every)
        ->group("Classes");

    auto* count = search->add_flag("--count", o->count, "Only how many rows pass")->group("Output");
    auto* limit = search->add_option("--limit", o->limit, "At most N rows (1..2147483647)")
                      ->each([](const std::string& text) { Integer("--limit", text, 1, kMaxInt); })
                      ->type_name("N")
                      ->excludes(count)
                      ->group("Output");
    search->add_option("--random", o->random,
                       "N rows drawn from all that pass, the same for the same --seed on every machine")
        ->each([](const std::string& text) { Integer("--random", text, 1, kMaxInt); })
        ->type_name("N")
        ->excludes(count)
        ->excludes(limit)
        ->group("Output");
    search->add_option("--seed", a.seed, "The seed of --random, and of the durations and velocities of -o's phrase")
        ->type_name("S")
        ->each([](const std::string& text) { Seed("--seed", text); })
        ->group("Output");
    auto* json =
        search->add_flag("--json", a.json, "For scripts: one JSON object, classes as numbers")->group("Output");
    AddNaming(*search, a);
    AddOut(*search, a,
           "Write the first row (or the first drawn) as a row phrase, as rsd row --from does, to " + PhraseOuts());
    search->get_option("-o")->required(false)->excludes(count)->excludes(json)->excludes(limit)->group("Output");
    Ranged(search->add_option("--octave", a.octave,
                              "-o's notes span C to B of octave N, C4 being middle C (0..8, default 4)"),
           "--octave", 0, 8)
        ->type_name("N")
        ->group("Output");
    AddMidiOut(*search, a);
    for (const char* option : {"--numbers", "--flats", "--format", "--time-signature", "--bpm"})
        search->get_option(option)->group("Output");
    search->footer(
        "Of each class, the row printed is the least of its rows that pass every filter, rows compared as their\n"
        "twelve numbers from the left (0 1 2 ... is the least of all); with no --begins or --contains, that row\n"
        "begins on 0. Rows come in that order, the same on every machine. Set classes are Forte's names\n"
        "(6-Z17) or any set of the class (\"0 1 2 4 7 8\"); positions count from 0, the row's first class.\n"
        "The published counts: rsd search --count gives 9985920 classes under T, I, R and RI (OEIS A099030);\n"
        "rsd search --all-interval --all --begins 0 --count gives 3856 all-interval rows on C, and\n"
        "rsd search --all-interval --classes ti --count 1928 classes (Bauer-Mengelberg and Ferentz, 1965).\n"
        "Examples: rsd search --combinatorial all --no-interval 6 --limit 5 --numbers\n"
        "          rsd search --all-interval --invariant ri --random 1 --seed 3 -o row.mid");
    search->callback([&a, &run, o] { run = [&a, o] { return Search(a, *o); }; });
    return search;
}

} // namespace cli
