#pragma once
// The workbench's matrix: 12 x 12 cells with grid lines, and the labels of
// its 48 forms on its four sides as buttons (P on the left, R on the right,
// I above, RI below). A label plays its form: a click, or Space or Enter
// with the keyboard; with Ctrl held, it adds the form as a second voice.
// The arrow keys move from label to label: along a side, across the matrix
// to the opposite side, or round a corner to the next side; typing a label
// ("I5", "ri11") goes to it.

#include "app/RowFacts.h"
#include "app/RowSources.h"
#include "theory/Rows.h"

#include <QElapsedTimer>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <optional>

class QGridLayout;
#include <vector>

namespace app {

// The colours of the voices that sound, the first and the second: strong
// enough for a projector, and never the palette's, so that a screenshot
// finds them.
QColor VoiceColour(int32_t voice);

// What one cell of the matrix shows.
struct MatrixCellState {
    QString text;
    int32_t voice = -1; // the voice whose note sounds here (0, 1), or -1
    int32_t mark = -1;  // the shade a fact marks it with (0, 1), or -1
    QString Text() const { return text; }
    int32_t SoundingVoice() const { return voice; }
    int32_t Mark() const { return mark; }
};

// The 144 cells, painted as one: their classes, grid lines, and what
// sounds or is marked. Its width and height are twelve times a cell's.
class MatrixCells final : public QWidget {
    Q_OBJECT

public:
    explicit MatrixCells(QWidget* parent);
    const MatrixCellState& State(int32_t row, int32_t column) const;
    void SetText(int32_t row, int32_t column, const QString& text);
    void SetVoice(int32_t row, int32_t column, int32_t voice);
    void SetMark(int32_t row, int32_t column, int32_t shade);
    // One cell's size in the font in use: room for the widest name.
    QSize CellSize() const;
    QSize sizeHint() const override { return CellSize() * 12; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect CellRect(int32_t row, int32_t column) const;

    std::array<std::array<MatrixCellState, 12>, 12> cells_;
};

// A form's label: a button that says whether Ctrl was held.
class FormButton final : public QToolButton {
    Q_OBJECT

public:
    explicit FormButton(QWidget* parent);
    theory::FormLabel Label() const { return label_; }
    void SetLabel(theory::FormLabel label);
    // The voice that plays its form (0, 1), or -1; marked by a fact.
    int32_t PlayingVoice() const { return voice_; }
    void SetPlayingVoice(int32_t voice);
    bool Marked() const { return marked_; }
    void SetMarked(bool marked);

signals:
    // add: Ctrl was held (a second voice).
    void activated(theory::FormLabel label, bool add);
    // An arrow key: the matrix moves the focus on.
    void moveFocus(int key);
    // A printable key: the matrix looks for the label typed.
    void typed(const QString& text);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void Recolour();

    theory::FormLabel label_;
    int32_t voice_ = -1;
    bool marked_ = false;
    bool add_ = false;
};

class MatrixView final : public QWidget {
    Q_OBJECT

public:
    explicit MatrixView(QWidget* parent);

    // Shows a row's matrix, its classes named as `naming` says. Ends any
    // highlight and mark.
    void Show(const theory::LabelledMatrix& matrix, Naming naming);
    const theory::LabelledMatrix& Matrix() const { return matrix_; }

    // The label of a form (P, I, R or RI), or null.
    FormButton* Button(theory::FormLabel label) const;
    // What a cell shows; row and column 0..11.
    const MatrixCellState& Cell(int32_t row, int32_t column) const { return cells_->State(row, column); }
    // The label at the top left, P's first: where the keyboard enters.
    FormButton* FirstButton() const { return left_[0]; }
    // The labels of each side, from the top or the left.
    const std::array<FormButton*, 12>& LeftButtons() const { return left_; }
    const std::array<FormButton*, 12>& RightButtons() const { return right_; }
    const std::array<FormButton*, 12>& TopButtons() const { return top_; }
    const std::array<FormButton*, 12>& BottomButtons() const { return bottom_; }

    // Highlights what voice `voice` (0, 1) plays: its form's label and the
    // cell that sounds (nothing for none).
    void SetPlaying(int32_t voice, std::optional<theory::FormLabel> form);
    void SetSounding(int32_t voice, std::optional<theory::MatrixCell> cell);
    std::optional<theory::MatrixCell> Sounding(int32_t voice) const;
    // Marks what a fact points at; empty marks clear them.
    void SetMarks(const MatrixMarks& marks);

signals:
    void formActivated(theory::FormLabel label, bool add);

protected:
    void changeEvent(QEvent* event) override;

private:
    void MoveFocus(FormButton* from, int key);
    void Typed(const QString& text);
    // Every line of the grid as wide as the widest label or name can be in
    // the font in use, so that the columns stand even.
    void EvenOut();

    theory::LabelledMatrix matrix_;
    MatrixCells* cells_ = nullptr;
    std::array<FormButton*, 12> left_{}, right_{}, top_{}, bottom_{};
    std::array<std::optional<theory::MatrixCell>, 2> sounding_;
    std::array<std::optional<theory::FormLabel>, 2> playing_;
    QGridLayout* grid_ = nullptr;
    // What has been typed towards a label, and when its last key came.
    QString typed_;
    QElapsedTimer typing_;
};

} // namespace app
