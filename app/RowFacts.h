#pragma once
// What the workbench says of a row: every fact rsd analyse gives, each
// with a line that a student understands and what it points at in the
// matrix.

#include "app/RowSources.h"
#include "theory/Rows.h"

#include <cstdint>
#include <string>
#include <vector>

namespace app {

// What a fact marks in the matrix: whole lines, by the form they sound,
// and cells, each in one of two shades (0 or 1), so that neighbouring
// segments tell apart.
struct MatrixMarks {
    std::vector<theory::FormLabel> forms;
    struct Cell {
        theory::MatrixCell at;
        int32_t shade = 0;
        bool operator==(const Cell&) const = default;
    };
    std::vector<Cell> cells;
    bool operator==(const MatrixMarks&) const = default;
};

struct RowFact {
    std::string key;   // "row", "intervals", "forms", "combinatorial", "trichords", "tetrachords", "hexachords", "derived"
    std::string title; // as rsd analyse names its line: "Distinct forms"
    std::string value; // as rsd analyse gives it, classes named as asked
    std::string explanation;
    MatrixMarks marks;
};

// The facts of `row` in rsd analyse's order, its forms labelled under
// `labels`; the matrix's first row is the row.
std::vector<RowFact> RowFacts(const theory::PitchClassRow& row, theory::Labels labels, Naming naming);

} // namespace app
