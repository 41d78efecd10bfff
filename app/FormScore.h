#pragma once
// The score of what the workbench plays: one form, or two in two staves,
// through the score layer (the notes on a musician's grid, written by the
// format table's score writers), engraved by LilyPond off the window's
// thread, bounded in time and memory (EngraveSvg).

#include "app/Engraving.h"
#include "app/FormPlayer.h"
#include "formats/ScoreWriters.h"
#include "score/Score.h"
#include "theory/Rows.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// The forms as FormPlayer plays them, each a part of one staff named by its
// label, on its voice's channel with the phrase's program, in the rhythm
// given; the second on the beat of the first. Titled "P0", "P0 and I5".
score::Score ScoreOfForms(const std::vector<theory::FormLabel>& labels,
                          const std::vector<theory::PitchClassRow>& forms, const Rhythm& rhythm,
                          const TMidiArray& phrase);

// LilyPond's text for a score, its margins narrow, so that the music fills
// the picture's width.
std::string EngravingText(const score::Score& score, const formats::ScoreWriteOptions& options);

// Engraves off the window's thread (EngraveSvg, one run at a time), each
// result delivered on the window's. The last text given wins: one given
// while a run is under way waits for it, and the results of any before it
// never come. A run under way at the Engraver's end goes on to its end (or
// its limits) without it, so that the window closes at once; the program's
// end waits for it.
class Engraver final : public QObject {
    Q_OBJECT

public:
    explicit Engraver(QObject* parent = nullptr, EngravingLimits limits = kWorkbenchEngraving);

    void Engrave(const std::string& text);
    // A run under way, or waiting for one.
    bool Running() const { return busy_; }

signals:
    void engraved(const QByteArray& svg);
    // One sentence for the user: what went wrong, or the limit passed.
    void failed(const QString& why);

private:
    friend class EngravingRun;
    void Start(std::string text);
    void Done(uint64_t generation, const QByteArray& svg, const QString& why);

    EngravingLimits limits_;
    uint64_t generation_ = 0; // of the text given last
    bool busy_ = false;
    std::optional<std::string> waiting_;
};

} // namespace app
