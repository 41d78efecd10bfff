#include "theory/RowFinder.h"

#include "theory/PitchClassSet.h"

#include <algorithm>
#include <array>
#include <bit>
#include <numeric>
#include <unordered_map>

namespace theory {
namespace {

// A form as the finder walks it: the classes of its first n positions as
// bits, and the position of each class.
struct WalkedForm {
    FormLabel label;
    std::array<uint16_t, kPitchClasses + 1> prefix{}; // prefix[n]: positions 0..n-1
    std::array<int8_t, kPitchClasses> position{};
};

std::vector<WalkedForm> FormsToFind(const PitchClassRow& row, const FindOptions& options)
{
    std::vector<FormKind> kinds{FormKind::P, FormKind::I, FormKind::R, FormKind::RI};
    if (options.multiplied)
        kinds.insert(kinds.end(), {FormKind::M5, FormKind::M7});
    std::vector<WalkedForm> forms;
    for (const FormKind kind : kinds)
        for (int32_t level = 0; level < kPitchClasses; ++level) {
            WalkedForm f;
            f.label = {kind, level};
            const PitchClassRow classes = Form(row, f.label, options.labels);
            for (int32_t i = 0; i < kPitchClasses; ++i) {
                f.prefix[static_cast<std::size_t>(i + 1)] =
                    static_cast<uint16_t>(f.prefix[static_cast<std::size_t>(i)] | (1u << classes[static_cast<std::size_t>(i)]));
                f.position[static_cast<std::size_t>(classes[static_cast<std::size_t>(i)])] = static_cast<int8_t>(i);
            }
            forms.push_back(f);
        }
    return forms;
}

// The notes of every stream of one kind, in order, cut into slices.
struct Streams {
    Across level = Across::None;
    std::vector<int32_t> notes;      // indices of the notes given, stream after stream
    std::vector<int32_t> sliceBegin; // into notes; one past the last slice too
    std::vector<uint16_t> sets;      // each slice's classes
    std::vector<int64_t> times;      // each slice's time
    std::vector<int32_t> streamBegin; // into the slices; one past the last stream too

    int32_t Slices() const { return static_cast<int32_t>(sets.size()); }
    std::span<const int32_t> NotesOf(int32_t slice) const
    {
        return std::span(notes).subspan(static_cast<std::size_t>(sliceBegin[static_cast<std::size_t>(slice)]),
                                        static_cast<std::size_t>(sliceBegin[static_cast<std::size_t>(slice) + 1] -
                                                                 sliceBegin[static_cast<std::size_t>(slice)]));
    }
};

Streams StreamsOf(std::span<const PieceNote> notes, Across level)
{
    Streams s;
    s.level = level;
    s.notes.resize(notes.size());
    std::iota(s.notes.begin(), s.notes.end(), 0);
    // The stream a note is in, as a key: its voice, its part, or one for all.
    const auto streamKey = [&](int32_t i) -> std::pair<int64_t, int64_t> {
        const PieceNote& n = notes[static_cast<std::size_t>(i)];
        switch (level) {
        case Across::None: return {n.part, n.voice};
        case Across::Voices: return {n.part, 0};
        case Across::Parts: break;
        }
        return {0, 0};
    };
    std::stable_sort(s.notes.begin(), s.notes.end(), [&](int32_t a, int32_t b) {
        const auto ka = streamKey(a), kb = streamKey(b);
        if (ka != kb)
            return ka < kb;
        return notes[static_cast<std::size_t>(a)].time < notes[static_cast<std::size_t>(b)].time;
    });
    for (std::size_t i = 0; i < s.notes.size(); ++i) {
        const PieceNote& n = notes[static_cast<std::size_t>(s.notes[i])];
        const bool newStream = i == 0 || streamKey(s.notes[i]) != streamKey(s.notes[i - 1]);
        if (newStream)
            s.streamBegin.push_back(s.Slices());
        if (newStream || n.time != s.times.back()) {
            s.sliceBegin.push_back(static_cast<int32_t>(i));
            s.sets.push_back(0);
            s.times.push_back(n.time);
        }
        s.sets.back() = static_cast<uint16_t>(s.sets.back() | (1u << Mod12(n.pitchClass)));
    }
    s.sliceBegin.push_back(static_cast<int32_t>(s.notes.size()));
    s.streamBegin.push_back(s.Slices());
    return s;
}

// A statement as found: slices [start, end) of one stream, the twelfth
// position stated at coreEnd - 1; forms as indices into the forms found.
struct Found {
    std::vector<int32_t> forms;
    const Streams* streams = nullptr;
    int32_t start = 0, coreEnd = 0, end = 0;
    int32_t elidedWith = -1, sharedNotes = 0;
};

// Whether slices [j, j + 2) repeat the two before them, all within [from, end).
bool DyadRepeat(const std::vector<uint16_t>& sets, int32_t from, int32_t j, int32_t end)
{
    return j >= from + 2 && j + 1 < end && sets[static_cast<std::size_t>(j)] == sets[static_cast<std::size_t>(j - 2)] &&
           sets[static_cast<std::size_t>(j + 1)] == sets[static_cast<std::size_t>(j - 1)];
}

bool Repeat(const std::vector<uint16_t>& sets, int32_t from, int32_t j)
{
    return j > from && sets[static_cast<std::size_t>(j)] == sets[static_cast<std::size_t>(j - 1)];
}

// The statement of `form` that begins at slice `start` of a stream that
// ends at slice `end`, if there is one.
std::optional<Found> Walk(const WalkedForm& form, const std::vector<uint16_t>& sets, int32_t start, int32_t end)
{
    int32_t p = 0, j = start, advances = 0;
    while (p < kPitchClasses) {
        if (j >= end)
            return std::nullopt;
        const uint16_t s = sets[static_cast<std::size_t>(j)];
        const int32_t k = std::popcount(static_cast<uint32_t>(s));
        if (p + k <= kPitchClasses &&
            (form.prefix[static_cast<std::size_t>(p + k)] & ~form.prefix[static_cast<std::size_t>(p)]) == s) {
            p += k;
            ++j;
            ++advances;
        } else if (Repeat(sets, start, j)) {
            ++j;
        } else if (DyadRepeat(sets, start, j, end)) {
            j += 2;
        } else {
            return std::nullopt;
        }
    }
    // Twelve classes struck at once are an aggregate, of every form alike.
    if (advances < 2)
        return std::nullopt;
    Found f;
    f.start = start;
    f.coreEnd = j;
    while (j < end) {
        if (Repeat(sets, start, j))
            ++j;
        else if (DyadRepeat(sets, start, j, end))
            j += 2;
        else
            break;
    }
    f.end = j;
    return f;
}

// Every statement in the streams; the forms that fit the same slices as one.
void FindIn(const Streams& s, const std::vector<WalkedForm>& forms, std::vector<Found>& found)
{
    // The forms that begin with each set of classes.
    std::vector<std::vector<int32_t>> beginning(std::size_t{1} << kPitchClasses);
    for (std::size_t f = 0; f < forms.size(); ++f)
        for (int32_t k = 1; k <= kPitchClasses; ++k)
            beginning[forms[f].prefix[static_cast<std::size_t>(k)]].push_back(static_cast<int32_t>(f));
    for (std::size_t stream = 0; stream + 1 < s.streamBegin.size(); ++stream) {
        const int32_t first = s.streamBegin[stream], end = s.streamBegin[stream + 1];
        for (int32_t i = first; i < end; ++i) {
            // A slice that repeats the one before (or a dyad the two before)
            // begins nothing that the earlier one does not begin already.
            if (Repeat(s.sets, first, i) || DyadRepeat(s.sets, first, i, end))
                continue;
            const std::size_t before = found.size();
            for (const int32_t f : beginning[s.sets[static_cast<std::size_t>(i)]]) {
                std::optional<Found> walked = Walk(forms[static_cast<std::size_t>(f)], s.sets, i, end);
                if (!walked)
                    continue;
                auto same = std::find_if(found.begin() + static_cast<std::ptrdiff_t>(before), found.end(),
                                         [&](const Found& g) { return g.end == walked->end && g.coreEnd == walked->coreEnd; });
                if (same != found.end()) {
                    same->forms.push_back(f);
                    continue;
                }
                walked->forms.push_back(f);
                walked->streams = &s;
                found.push_back(std::move(*walked));
            }
        }
    }
}

// The notes of slices [from, to) of a statement's stream.
std::vector<int32_t> NotesOf(const Found& f, int32_t from, int32_t to)
{
    std::vector<int32_t> out;
    for (int32_t j = from; j < to; ++j) {
        const auto slice = f.streams->NotesOf(j);
        out.insert(out.end(), slice.begin(), slice.end());
    }
    return out;
}

int64_t StartTime(const Found& f) { return f.streams->times[static_cast<std::size_t>(f.start)]; }

// Whether all of `some` (any order) are among `all` (sorted).
bool AllIn(std::span<const int32_t> some, const std::vector<int32_t>& all)
{
    return std::all_of(some.begin(), some.end(), [&](int32_t n) { return std::binary_search(all.begin(), all.end(), n); });
}

// Leading repeats left to the statement they end, repeats after the
// twelfth position cut where another begins, then elisions.
void Settle(std::vector<Found>& found, std::size_t noteCount)
{
    std::vector<std::size_t> order(found.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return StartTime(found[a]) < StartTime(found[b]); });
    std::vector<std::vector<int32_t>> owners(noteCount);
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const int32_t n : NotesOf(found[i], found[i].start, found[i].end))
            owners[static_cast<std::size_t>(n)].push_back(static_cast<int32_t>(i));
    const auto heldByEarlier = [&](std::size_t b, std::span<const int32_t> slice) {
        return std::all_of(slice.begin(), slice.end(), [&](int32_t n) {
            const auto& o = owners[static_cast<std::size_t>(n)];
            return std::any_of(o.begin(), o.end(), [&](int32_t a) {
                return static_cast<std::size_t>(a) != b && StartTime(found[static_cast<std::size_t>(a)]) < StartTime(found[b]);
            });
        });
    };
    for (const std::size_t b : order) {
        Found& f = found[b];
        const auto& sets = f.streams->sets;
        while (f.start + 1 < f.coreEnd &&
               sets[static_cast<std::size_t>(f.start + 1)] == sets[static_cast<std::size_t>(f.start)] &&
               heldByEarlier(b, f.streams->NotesOf(f.start))) {
            for (const int32_t n : f.streams->NotesOf(f.start))
                std::erase(owners[static_cast<std::size_t>(n)], static_cast<int32_t>(b));
            ++f.start;
        }
    }
    // Whose first slice each note is in.
    std::vector<std::vector<int32_t>> begins(noteCount);
    for (std::size_t i = 0; i < found.size(); ++i)
        for (const int32_t n : found[i].streams->NotesOf(found[i].start))
            begins[static_cast<std::size_t>(n)].push_back(static_cast<int32_t>(i));
    for (std::size_t a = 0; a < found.size(); ++a) {
        Found& f = found[a];
        for (int32_t j = f.coreEnd; j < f.end; ++j) {
            const auto slice = f.streams->NotesOf(j);
            const bool beginsAnother = std::any_of(slice.begin(), slice.end(), [&](int32_t n) {
                const auto& b = begins[static_cast<std::size_t>(n)];
                return std::any_of(b.begin(), b.end(), [&](int32_t o) { return static_cast<std::size_t>(o) != a; });
            });
            if (beginsAnother) {
                f.end = j;
                break;
            }
        }
    }
    std::vector<std::vector<int32_t>> held(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        held[i] = NotesOf(found[i], found[i].start, found[i].end);
        std::sort(held[i].begin(), held[i].end());
    }
    for (std::size_t b = 0; b < found.size(); ++b) {
        const auto first = found[b].streams->NotesOf(found[b].start);
        int32_t best = -1;
        for (const int32_t a : owners[static_cast<std::size_t>(first.front())]) {
            const Found& x = found[static_cast<std::size_t>(a)];
            if (static_cast<std::size_t>(a) == b || StartTime(x) >= StartTime(found[b]) || !AllIn(first, held[static_cast<std::size_t>(a)]) ||
                !AllIn(x.streams->NotesOf(x.end - 1), held[b]))
                continue;
            if (best < 0 || StartTime(x) > StartTime(found[static_cast<std::size_t>(best)]))
                best = a;
        }
        if (best < 0)
            continue;
        found[b].elidedWith = best;
        std::vector<int32_t> shared;
        std::set_intersection(held[b].begin(), held[b].end(), held[static_cast<std::size_t>(best)].begin(),
                              held[static_cast<std::size_t>(best)].end(), std::back_inserter(shared));
        found[b].sharedNotes = static_cast<int32_t>(shared.size());
    }
}

// The streams `across` asks for, the narrowest first.
std::vector<Streams> LevelsOf(std::span<const PieceNote> notes, Across across)
{
    std::vector<Streams> levels;
    levels.push_back(StreamsOf(notes, Across::None));
    if (across != Across::None)
        levels.push_back(StreamsOf(notes, Across::Voices));
    if (across == Across::Parts)
        levels.push_back(StreamsOf(notes, Across::Parts));
    return levels;
}

} // namespace

Findings FindRow(const PitchClassRow& row, std::span<const PieceNote> notes, const FindOptions& options)
{
    const std::vector<WalkedForm> forms = FormsToFind(row, options);
    const std::vector<Streams> levels = LevelsOf(notes, options.across);

    std::vector<Found> found;
    for (const Streams& s : levels) {
        const std::size_t before = found.size();
        FindIn(s, forms, found);
        if (s.level == Across::None)
            continue;
        // What lies in one voice (or part) its own stream found already.
        const auto narrower = [&](const Found& f) {
            const std::vector<int32_t> held = NotesOf(f, f.start, f.end);
            const PieceNote& n0 = notes[static_cast<std::size_t>(held.front())];
            return std::all_of(held.begin(), held.end(), [&](int32_t i) {
                const PieceNote& n = notes[static_cast<std::size_t>(i)];
                return n.part == n0.part && (s.level == Across::Parts || n.voice == n0.voice);
            });
        };
        found.erase(std::remove_if(found.begin() + static_cast<std::ptrdiff_t>(before), found.end(), narrower),
                    found.end());
    }
    Settle(found, notes.size());

    Findings out;
    std::vector<bool> covered(notes.size(), false);
    for (const Found& f : found) {
        Statement st;
        for (const int32_t i : f.forms)
            st.forms.push_back(forms[static_cast<std::size_t>(i)].label);
        st.scope = f.streams->level;
        const WalkedForm& form = forms[static_cast<std::size_t>(f.forms.front())];
        for (const int32_t n : NotesOf(f, f.start, f.end)) {
            st.notes.push_back({n, form.position[static_cast<std::size_t>(Mod12(notes[static_cast<std::size_t>(n)].pitchClass))]});
            covered[static_cast<std::size_t>(n)] = true;
        }
        const PieceNote& n0 = notes[static_cast<std::size_t>(st.notes.front().note)];
        const bool onePart = std::all_of(st.notes.begin(), st.notes.end(), [&](const StatementNote& n) {
            return notes[static_cast<std::size_t>(n.note)].part == n0.part;
        });
        const bool oneVoice = onePart && std::all_of(st.notes.begin(), st.notes.end(), [&](const StatementNote& n) {
                                  return notes[static_cast<std::size_t>(n.note)].voice == n0.voice;
                              });
        st.part = onePart ? n0.part : -1;
        st.voice = oneVoice ? n0.voice : -1;
        st.elidedWith = f.elidedWith;
        st.sharedNotes = f.sharedNotes;
        out.statements.push_back(std::move(st));
    }
    // In order of time, part, voice and form; elisions follow their statements.
    std::vector<std::size_t> order(found.size());
    std::iota(order.begin(), order.end(), 0);
    const auto key = [&](std::size_t i) {
        const Statement& st = out.statements[i];
        return std::make_tuple(StartTime(found[i]), notes[static_cast<std::size_t>(st.notes.front().note)].part,
                               notes[static_cast<std::size_t>(st.notes.front().note)].voice, found[i].forms.front());
    };
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key(a) < key(b); });
    std::vector<int32_t> placeOf(found.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        placeOf[order[i]] = static_cast<int32_t>(i);
    std::vector<Statement> sorted;
    sorted.reserve(order.size());
    for (const std::size_t i : order) {
        Statement st = std::move(out.statements[i]);
        if (st.elidedWith >= 0)
            st.elidedWith = placeOf[static_cast<std::size_t>(st.elidedWith)];
        sorted.push_back(std::move(st));
    }
    out.statements = std::move(sorted);
    for (std::size_t i = 0; i < notes.size(); ++i)
        if (!covered[i])
            out.uncovered.push_back(static_cast<int32_t>(i));
    return out;
}

namespace {

// A row class as one number: the least of its 48 forms, four bits a class.
uint64_t RowClassKey(const PitchClassRow& row)
{
    uint64_t least = UINT64_MAX;
    for (int32_t sign : {1, -1})
        for (int32_t level = 0; level < kPitchClasses; ++level) {
            uint64_t forward = 0, backward = 0;
            for (int32_t i = 0; i < kPitchClasses; ++i) {
                const uint64_t c = static_cast<uint64_t>(Mod12(level + sign * (row[static_cast<std::size_t>(i)] - row[0])));
                forward = forward << 4 | c;
                backward |= c << (4 * i);
            }
            least = std::min({least, forward, backward});
        }
    return least;
}

} // namespace

std::vector<RowCandidate> ProposeRows(std::span<const PieceNote> notes, const FindOptions& options, int32_t most)
{
    struct Seen {
        PitchClassRow row{};
        int64_t count = 0;
        int64_t firstTime = 0;
    };
    std::unordered_map<uint64_t, Seen> seen;
    for (const Streams& s : LevelsOf(notes, options.across))
        for (std::size_t stream = 0; stream + 1 < s.streamBegin.size(); ++stream) {
            const int32_t first = s.streamBegin[stream], end = s.streamBegin[stream + 1];
            // The single classes of the stream, repeats left out; a chord
            // ends a run of them.
            std::vector<int32_t> run;
            std::vector<int64_t> times;
            const auto take = [&] {
                for (std::size_t i = 0; i + kPitchClasses <= run.size(); ++i) {
                    PitchClassSet classes;
                    PitchClassRow row{};
                    for (std::size_t k = 0; k < kPitchClasses; ++k) {
                        row[k] = run[i + k];
                        classes = classes | PitchClassSet::FromBits(1u << run[i + k]);
                    }
                    if (classes.Size() != kPitchClasses)
                        continue;
                    Seen& e = seen[RowClassKey(row)];
                    if (e.count == 0 || times[i] < e.firstTime)
                        e.row = row, e.firstTime = times[i];
                    ++e.count;
                }
                run.clear();
                times.clear();
            };
            for (int32_t j = first; j < end; ++j) {
                const uint16_t set = s.sets[static_cast<std::size_t>(j)];
                if (std::popcount(static_cast<uint32_t>(set)) != 1) {
                    take();
                    continue;
                }
                if (Repeat(s.sets, first, j) && !run.empty())
                    continue;
                if (DyadRepeat(s.sets, first, j, end) && run.size() >= 2) {
                    ++j;
                    continue;
                }
                run.push_back(std::countr_zero(static_cast<uint32_t>(set)));
                times.push_back(s.times[static_cast<std::size_t>(j)]);
            }
            take();
        }

    std::vector<Seen> ranked;
    for (const auto& [key, e] : seen)
        ranked.push_back(e);
    std::sort(ranked.begin(), ranked.end(), [](const Seen& a, const Seen& b) {
        return a.count != b.count ? a.count > b.count : a.firstTime != b.firstTime ? a.firstTime < b.firstTime : a.row < b.row;
    });
    // Those a segment stands for most often are found in full: enough to
    // rank the few asked for.
    const std::size_t tried = std::min(ranked.size(), static_cast<std::size_t>(std::max(most, 1)) * 3 + 8);
    struct Tried {
        RowCandidate candidate;
        int64_t firstTime = 0;
    };
    std::vector<Tried> results;
    FindOptions find = options;
    find.labels = Labels::Given;
    for (std::size_t i = 0; i < tried; ++i) {
        const Findings f = FindRow(ranked[i].row, notes, find);
        Tried t;
        t.candidate.row = ranked[i].row;
        t.candidate.covered = static_cast<int32_t>(notes.size() - f.uncovered.size());
        t.candidate.statements = static_cast<int32_t>(f.statements.size());
        t.firstTime = ranked[i].firstTime;
        if (!f.statements.empty()) {
            // The row as the piece first states it.
            const Statement& first = f.statements.front();
            t.candidate.row = Form(ranked[i].row, first.forms.front(), Labels::Given);
            t.firstTime = std::min(t.firstTime, notes[static_cast<std::size_t>(first.notes.front().note)].time);
        }
        results.push_back(t);
    }
    std::stable_sort(results.begin(), results.end(), [](const Tried& a, const Tried& b) {
        if (a.candidate.covered != b.candidate.covered)
            return a.candidate.covered > b.candidate.covered;
        if (a.candidate.statements != b.candidate.statements)
            return a.candidate.statements > b.candidate.statements;
        return a.firstTime < b.firstTime;
    });
    std::vector<RowCandidate> out;
    for (std::size_t i = 0; i < results.size() && static_cast<int32_t>(out.size()) < most; ++i)
        out.push_back(results[i].candidate);
    return out;
}

} // namespace theory
