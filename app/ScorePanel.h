#pragma once
// The workbench's score: the form chosen last, or the pair, engraved by
// LilyPond where it is installed (one line names the package where it is
// not), and saved as MIDI, MusicXML or LilyPond through the format table.

#include "app/FormScore.h"
#include "formats/Formats.h"

#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QSvgRenderer;

namespace app {

// An SVG picture as wide as its place, its height following.
class SvgView final : public QWidget {
    Q_OBJECT

public:
    explicit SvgView(QWidget* parent);
    // False where the bytes are no SVG (nothing is shown then).
    bool Load(const QByteArray& svg);
    void Clear();
    bool Empty() const;
    bool hasHeightForWidth() const override { return !Empty(); }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSvgRenderer* renderer_;
};

class ScorePanel final : public QWidget {
    Q_OBJECT

public:
    explicit ScorePanel(QWidget* parent, EngravingLimits limits = kWorkbenchEngraving);

    // What to show and save: the score, or none (nothing chosen yet).
    // Engraved at once where the panel shows, else when it comes to show.
    void SetScore(std::optional<score::Score> score, const formats::ScoreWriteOptions& options);
    const std::optional<score::Score>& Score() const { return score_; }
    // Saves the score in a format of the table's score writers, asking for
    // the file through the prompts; what fails is said on the panel's line.
    void Save(const formats::Format& format);

    QLabel* Status() const { return status_; }
    SvgView* Picture() const { return picture_; }
    const std::vector<QPushButton*>& SaveButtons() const { return saves_; }
    bool Engraving() const { return engraver_.Running(); }

signals:
    // The picture of the score set last is on screen, or why it is not.
    void engravingDone();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Engrave();

    std::optional<score::Score> score_;
    formats::ScoreWriteOptions options_;
    bool engraved_ = true; // what is shown is the score set last
    Engraver engraver_;
    QLabel* status_;
    SvgView* picture_;
    std::vector<QPushButton*> saves_;
};

} // namespace app
