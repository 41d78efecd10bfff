#pragma once
// Every row the workbench has shown, for undo and redo.

#include "theory/Rows.h"

#include <cstddef>
#include <vector>

namespace app {

class RowHistory {
public:
    explicit RowHistory(const theory::PitchClassRow& first) : rows_{first} {}

    const theory::PitchClassRow& Current() const { return rows_[at_]; }
    // A new row; whatever had been undone is dropped. The current row again
    // changes nothing and returns false.
    bool Push(const theory::PitchClassRow& row)
    {
        if (row == Current())
            return false;
        rows_.resize(at_ + 1);
        rows_.push_back(row);
        ++at_;
        return true;
    }
    bool CanUndo() const { return at_ > 0; }
    bool CanRedo() const { return at_ + 1 < rows_.size(); }
    // Each returns the row it moves to; at either end it stays.
    const theory::PitchClassRow& Undo()
    {
        if (CanUndo())
            --at_;
        return Current();
    }
    const theory::PitchClassRow& Redo()
    {
        if (CanRedo())
            ++at_;
        return Current();
    }

private:
    std::vector<theory::PitchClassRow> rows_;
    std::size_t at_ = 0;
};

} // namespace app
