#include "theory/Rows.h"

#include "theory/PitchNames.h"

#include <algorithm>
#include <cctype>
#include <functional>

namespace theory {
namespace {

std::string Lower(std::string_view text)
{
    std::string s(text);
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "4", "4 and 9", "4, 9 and 10".
std::string Listed(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i)
        text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
    return text;
}

// The row the classes make, or ENotARow naming every fault with `named`.
PitchClassRow Checked(std::span<const int32_t> classes, const std::function<std::string(int32_t)>& named)
{
    if (classes.empty())
        throw ENotARow("no pitch classes: a row has 12");
    const RowCheck check = CheckRow(classes);
    if (!check.IsRow()) {
        std::vector<std::string> faults;
        if (check.count != kPitchClasses)
            faults.push_back(std::to_string(check.count) + " pitch classes, not 12");
        for (int32_t c = 0; c < kPitchClasses; ++c) {
            const std::size_t n = check.positions[static_cast<std::size_t>(c)].size();
            if (n > 1)
                faults.push_back("pitch class " + named(c) + (n == 2 ? " twice" : " " + std::to_string(n) + " times"));
        }
        std::vector<std::string> missing;
        for (const int32_t c : check.Missing())
            missing.push_back(named(c));
        if (!missing.empty())
            faults.push_back(Listed(missing) + " missing");
        std::string text;
        for (const std::string& f : faults)
            text += (text.empty() ? "" : "; ") + f;
        throw ENotARow(text);
    }
    return check.Row();
}

// The level 0..11 of a class under a labelling: semitones up from the
// class that level 0 begins on.
int32_t Origin(const PitchClassRow& row, Labels labels) { return labels == Labels::Given ? row[0] : 0; }

PitchClassRow Reversed(PitchClassRow form)
{
    std::reverse(form.begin(), form.end());
    return form;
}

} // namespace

bool RowCheck::IsRow() const
{
    return count == kPitchClasses &&
           std::all_of(positions.begin(), positions.end(), [](const auto& s) { return s.size() == 1; });
}

std::vector<int32_t> RowCheck::Missing() const
{
    std::vector<int32_t> missing;
    for (int32_t c = 0; c < kPitchClasses; ++c)
        if (positions[static_cast<std::size_t>(c)].empty())
            missing.push_back(c);
    return missing;
}

PitchClassRow RowCheck::Row() const
{
    PitchClassRow row{};
    for (int32_t c = 0; c < kPitchClasses; ++c)
        row[positions[static_cast<std::size_t>(c)].front()] = c;
    return row;
}

RowCheck CheckRow(std::span<const int32_t> classes)
{
    RowCheck check;
    check.count = classes.size();
    for (std::size_t i = 0; i < classes.size(); ++i)
        check.positions[static_cast<std::size_t>(Mod12(classes[i]))].push_back(i);
    return check;
}

PitchClassRow RowOf(std::span<const int32_t> notes)
{
    return Checked(notes, [](int32_t c) { return std::to_string(c); });
}

TypedClasses ReadClasses(std::string_view text)
{
    std::vector<std::string> tokens(1);
    for (const char c : text) {
        if (c == ' ' || c == ',' || c == '\t' || c == '\n')
            tokens.emplace_back();
        else
            tokens.back() += c;
    }
    std::erase_if(tokens, [](const std::string& t) { return t.empty(); });
    TypedClasses typed;
    typed.numbers = std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    for (const std::string& token : tokens) {
        std::optional<int32_t> c;
        if (typed.numbers) {
            const std::string t = Lower(token);
            if (t == "t" || t == "a")
                c = 10;
            else if (t == "e" || t == "b")
                c = 11;
            else if (t.size() <= 2 && std::all_of(t.begin(), t.end(), [](char d) { return d >= '0' && d <= '9'; }) &&
                     std::stoi(t) < kPitchClasses)
                c = std::stoi(t);
        } else {
            c = ParsePitchClass(token);
            const std::string_view accidental = std::string_view(token).substr(1);
            typed.flats = typed.flats || (c && (accidental == "b" || accidental == "\xE2\x99\xAD")); // U+266D
        }
        if (!c)
            throw std::invalid_argument("\"" + token + "\" is not a pitch class" +
                                        (typed.numbers ? " (0 to 11, T or A for 10, E or B for 11)" : ""));
        typed.classes.push_back(*c);
    }
    return typed;
}

PitchClassRow ParseRow(std::string_view text)
{
    TypedClasses typed;
    try {
        typed = ReadClasses(text);
    } catch (const std::invalid_argument& e) {
        throw ENotARow(e.what());
    }
    if (typed.numbers)
        return Checked(typed.classes, [](int32_t c) { return std::to_string(c); });
    return Checked(typed.classes, [flats = typed.flats](int32_t c) {
        return PitchClassName(c, flats ? Spelling::Flats : Spelling::Sharps);
    });
}

std::string LabelText(FormLabel label)
{
    static constexpr const char* kNames[] = {"P", "I", "R", "RI", "M5P", "M7P", "M5I", "M7I"};
    return kNames[static_cast<int>(label.kind)] + std::to_string(Mod12(label.level));
}

std::optional<FormLabel> ParseFormLabel(std::string_view text)
{
    static const std::pair<const char*, FormKind> kKinds[] = {
        {"ri", FormKind::RI},   {"p", FormKind::P},     {"i", FormKind::I},     {"r", FormKind::R},
        {"m5p", FormKind::M5},  {"m7p", FormKind::M7},  {"m5i", FormKind::M5I}, {"m7i", FormKind::M7I},
    };
    const std::string t = Lower(text);
    for (const auto& [prefix, kind] : kKinds) {
        const std::string_view p = prefix;
        if (!t.starts_with(p))
            continue;
        const std::string level = t.substr(p.size());
        if (level == "t")
            return FormLabel{kind, 10};
        if (level == "e")
            return FormLabel{kind, 11};
        if (level.empty() || level.size() > 2 ||
            !std::all_of(level.begin(), level.end(), [](char d) { return d >= '0' && d <= '9'; }) ||
            (level.size() == 2 && level[0] == '0'))
            continue; // "ri5" is tried as "r" + "i5" too, and fails there
        const int32_t n = std::stoi(level);
        if (n < kPitchClasses)
            return FormLabel{kind, n};
    }
    return std::nullopt;
}

std::optional<FormKind> ParseFormKind(std::string_view text)
{
    const std::string t = Lower(text);
    for (const auto& [name, kind] :
         {std::pair{"p", FormKind::P}, {"i", FormKind::I}, {"r", FormKind::R}, {"ri", FormKind::RI}})
        if (t == name)
            return kind;
    return std::nullopt;
}

PitchClassRow Form(const PitchClassRow& row, FormLabel label, Labels labels)
{
    const int32_t start = Origin(row, labels) + label.level;
    int32_t factor = 1;
    bool retrograde = false;
    switch (label.kind) {
    case FormKind::P: break;
    case FormKind::I: factor = -1; break;
    case FormKind::R: retrograde = true; break;
    case FormKind::RI: factor = -1, retrograde = true; break;
    case FormKind::M5: factor = 5; break;
    case FormKind::M7: factor = 7; break;
    case FormKind::M5I: factor = -5; break;
    case FormKind::M7I: factor = -7; break;
    }
    PitchClassRow form{};
    for (std::size_t i = 0; i < form.size(); ++i)
        form[i] = Mod12(start + static_cast<int64_t>(factor) * (row[i] - row[0]));
    return retrograde ? Reversed(form) : form;
}

std::vector<LabelledForm> Forms(const PitchClassRow& row, Labels labels)
{
    std::vector<LabelledForm> forms;
    for (const FormKind kind : {FormKind::P, FormKind::I, FormKind::R, FormKind::RI})
        for (int32_t level = 0; level < kPitchClasses; ++level)
            forms.push_back({{kind, level}, Form(row, {kind, level}, labels)});
    return forms;
}

Matrix MatrixOf(const PitchClassRow& row)
{
    Matrix matrix{};
    for (std::size_t r = 0; r < row.size(); ++r)
        for (std::size_t c = 0; c < row.size(); ++c)
            matrix[r][c] = Mod12(int64_t{row[c]} + row[0] - row[r]);
    return matrix;
}

LabelledMatrix LabelMatrix(const PitchClassRow& row, Labels labels)
{
    LabelledMatrix m;
    m.cells = MatrixOf(row);
    const int32_t origin = Origin(row, labels);
    for (std::size_t i = 0; i < row.size(); ++i) {
        // A line is labelled by the class it begins on.
        const int32_t across = Mod12(m.cells[i][0] - origin), down = Mod12(m.cells[0][i] - origin);
        m.left[i] = {FormKind::P, across};
        m.right[i] = {FormKind::R, across};
        m.top[i] = {FormKind::I, down};
        m.bottom[i] = {FormKind::RI, down};
    }
    return m;
}

std::optional<std::array<MatrixCell, kPitchClasses>> CellsOfForm(const LabelledMatrix& matrix, FormLabel label)
{
    if (label.kind != FormKind::P && label.kind != FormKind::R && label.kind != FormKind::I &&
        label.kind != FormKind::RI)
        return std::nullopt;
    const bool across = label.kind == FormKind::P || label.kind == FormKind::R;
    const bool backwards = label.kind == FormKind::R || label.kind == FormKind::RI;
    const auto& side = label.kind == FormKind::P   ? matrix.left
                       : label.kind == FormKind::R ? matrix.right
                       : label.kind == FormKind::I ? matrix.top
                                                   : matrix.bottom;
    const auto at = std::find(side.begin(), side.end(), label);
    if (at == side.end())
        return std::nullopt;
    const auto line = static_cast<int32_t>(at - side.begin());
    std::array<MatrixCell, kPitchClasses> cells{};
    for (int32_t i = 0; i < kPitchClasses; ++i) {
        const int32_t along = backwards ? kPitchClasses - 1 - i : i;
        cells[static_cast<std::size_t>(i)] = across ? MatrixCell{line, along} : MatrixCell{along, line};
    }
    return cells;
}

} // namespace theory
