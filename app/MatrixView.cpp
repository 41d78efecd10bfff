#include "app/MatrixView.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace app {
namespace {

constexpr int32_t kSize = theory::kPitchClasses;
// The shades a fact marks cells and labels with: light, and stronger.
const QColor kMarkShades[] = {QColor(0xFF, 0xEE, 0x99), QColor(0xFF, 0xC9, 0x4D)};
const QColor kGridLine(0x8C, 0x8C, 0x8C);

std::size_t At(int32_t i) { return static_cast<std::size_t>(i); }

} // namespace

QColor VoiceColour(int32_t voice) { return voice == 0 ? QColor(0x1F, 0x5F, 0xD1) : QColor(0xC9, 0x3C, 0x0A); }

// ---- The cells.

MatrixCells::MatrixCells(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

const MatrixCellState& MatrixCells::State(int32_t row, int32_t column) const
{
    return cells_[At(row)][At(column)];
}

void MatrixCells::SetText(int32_t row, int32_t column, const QString& text)
{
    MatrixCellState& cell = cells_[At(row)][At(column)];
    if (cell.text == text)
        return;
    cell.text = text;
    update(CellRect(row, column));
}

void MatrixCells::SetVoice(int32_t row, int32_t column, int32_t voice)
{
    MatrixCellState& cell = cells_[At(row)][At(column)];
    if (cell.voice == voice)
        return;
    cell.voice = voice;
    update(CellRect(row, column));
}

void MatrixCells::SetMark(int32_t row, int32_t column, int32_t shade)
{
    MatrixCellState& cell = cells_[At(row)][At(column)];
    if (cell.mark == shade)
        return;
    cell.mark = shade;
    update(CellRect(row, column));
}

QSize MatrixCells::CellSize() const
{
    const QFontMetrics m = fontMetrics();
    int32_t wide = 0;
    for (const char* name : {"C#", "Bb", "10", "E"})
        wide = std::max(wide, m.horizontalAdvance(QString::fromLatin1(name)));
    const int32_t side = std::max(wide + 2 * m.averageCharWidth(), m.height() + m.height() / 2);
    return {side, side};
}

QRect MatrixCells::CellRect(int32_t row, int32_t column) const
{
    // From the widget's own size, which the grid's lines give it.
    const int32_t x0 = width() * column / kSize, x1 = width() * (column + 1) / kSize;
    const int32_t y0 = height() * row / kSize, y1 = height() * (row + 1) / kSize;
    return {x0, y0, x1 - x0, y1 - y0};
}

void MatrixCells::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    QFont plain = font(), bold = font();
    bold.setBold(true);
    for (int32_t r = 0; r < kSize; ++r)
        for (int32_t c = 0; c < kSize; ++c) {
            const QRect box = CellRect(r, c);
            if (!event->rect().intersects(box))
                continue;
            const MatrixCellState& cell = cells_[At(r)][At(c)];
            QColor fill = palette().color(QPalette::Base);
            QColor ink = palette().color(QPalette::Text);
            if (cell.voice >= 0) {
                fill = VoiceColour(cell.voice);
                ink = Qt::white;
            } else if (cell.mark >= 0) {
                fill = kMarkShades[cell.mark > 0 ? 1 : 0];
                ink = Qt::black;
            }
            p.fillRect(box, fill);
            p.setPen(kGridLine);
            const QRect edge = box.adjusted(0, 0, -1, -1);
            p.drawLine(edge.topRight(), edge.bottomRight());
            p.drawLine(edge.bottomLeft(), edge.bottomRight());
            if (r == 0)
                p.drawLine(edge.topLeft(), edge.topRight());
            if (c == 0)
                p.drawLine(edge.topLeft(), edge.bottomLeft());
            p.setFont(cell.voice >= 0 ? bold : plain);
            p.setPen(ink);
            p.drawText(box, Qt::AlignCenter, cell.text);
        }
}

// ---- A label.

FormButton::FormButton(QWidget* parent) : QToolButton(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    // As wide as a cell, whatever the style's least button width.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
    connect(this, &QToolButton::clicked, this, [this] { emit activated(label_, add_); });
}

void FormButton::SetLabel(theory::FormLabel label)
{
    label_ = label;
    const QString text = QString::fromStdString(theory::LabelText(label));
    if (text != this->text()) {
        setText(text);
        setToolTip(tr("Play %1; Ctrl-click to hear it with the form played last").arg(text));
        setAccessibleName(tr("Form %1").arg(text));
    }
}

void FormButton::SetPlayingVoice(int32_t voice)
{
    if (voice == voice_)
        return;
    voice_ = voice;
    Recolour();
}

void FormButton::SetMarked(bool marked)
{
    if (marked == marked_)
        return;
    marked_ = marked;
    Recolour();
}

void FormButton::Recolour()
{
    QPalette colours = parentWidget() != nullptr ? parentWidget()->palette() : QPalette();
    if (voice_ >= 0) {
        colours.setColor(QPalette::Button, VoiceColour(voice_));
        colours.setColor(QPalette::ButtonText, Qt::white);
    } else if (marked_) {
        colours.setColor(QPalette::Button, kMarkShades[1]);
        colours.setColor(QPalette::ButtonText, Qt::black);
    }
    setPalette(colours);
}

void FormButton::mousePressEvent(QMouseEvent* event)
{
    add_ = event->modifiers().testFlag(Qt::ControlModifier);
    QToolButton::mousePressEvent(event);
}

void FormButton::mouseReleaseEvent(QMouseEvent* event)
{
    add_ = add_ || event->modifiers().testFlag(Qt::ControlModifier);
    QToolButton::mouseReleaseEvent(event);
}

void FormButton::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        emit moveFocus(event->key());
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!event->isAutoRepeat()) {
            add_ = event->modifiers().testFlag(Qt::ControlModifier);
            click();
        }
        event->accept();
        return;
    default:
        if (const QString text = event->text();
            !text.isEmpty() && text[0].isLetterOrNumber() && !(event->modifiers() & Qt::ControlModifier)) {
            emit typed(text);
            event->accept();
            return;
        }
        add_ = event->modifiers().testFlag(Qt::ControlModifier);
        QToolButton::keyPressEvent(event);
    }
}

void FormButton::keyReleaseEvent(QKeyEvent* event)
{
    // Space plays on release, as a button does.
    add_ = add_ || event->modifiers().testFlag(Qt::ControlModifier);
    QToolButton::keyReleaseEvent(event);
}

// ---- The matrix.

MatrixView::MatrixView(QWidget* parent) : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid_ = grid;
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    const auto button = [&](int32_t row, int32_t column) {
        auto* b = new FormButton(this);
        grid->addWidget(b, row, column);
        connect(b, &FormButton::activated, this, &MatrixView::formActivated);
        connect(b, &FormButton::moveFocus, this, [this, b](int key) { MoveFocus(b, key); });
        connect(b, &FormButton::typed, this, &MatrixView::Typed);
        return b;
    };
    // Created in the order Tab would meet them, though only the first takes Tab.
    for (int32_t c = 0; c < kSize; ++c)
        top_[At(c)] = button(0, c + 1);
    cells_ = new MatrixCells(this);
    grid->addWidget(cells_, 1, 1, kSize, kSize);
    for (int32_t r = 0; r < kSize; ++r) {
        left_[At(r)] = button(r + 1, 0);
        right_[At(r)] = button(r + 1, kSize + 1);
    }
    for (int32_t c = 0; c < kSize; ++c)
        bottom_[At(c)] = button(kSize + 1, c + 1);
    left_[0]->setFocusPolicy(Qt::StrongFocus);
    setFocusPolicy(Qt::ClickFocus); // a buddy's mnemonic reaches it: its first label takes the focus
    setFocusProxy(left_[0]);
    matrix_ = theory::LabelMatrix({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, theory::Labels::Given);
    Show(matrix_, Naming::Sharps);
    EvenOut();
}

void MatrixView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        EvenOut();
    QWidget::changeEvent(event);
}

void MatrixView::EvenOut()
{
    FormButton widest(nullptr);
    widest.setFont(font());
    widest.SetLabel({theory::FormKind::RI, 11});
    const QSize label = widest.sizeHint();
    const QSize cell = cells_->CellSize();
    for (int32_t i = 0; i < kSize + 2; ++i) {
        grid_->setColumnMinimumWidth(i, std::max(label.width(), cell.width()));
        grid_->setRowMinimumHeight(i, std::max(label.height(), cell.height()));
    }
}

void MatrixView::Show(const theory::LabelledMatrix& matrix, Naming naming)
{
    // Named anew, the same matrix keeps what it highlights and marks.
    if (!(matrix == matrix_)) {
        for (int32_t voice = 0; voice < 2; ++voice) {
            SetPlaying(voice, std::nullopt);
            SetSounding(voice, std::nullopt);
        }
        SetMarks({});
    }
    matrix_ = matrix;
    for (std::size_t i = 0; i < At(kSize); ++i) {
        left_[i]->SetLabel(matrix.left[i]);
        right_[i]->SetLabel(matrix.right[i]);
        top_[i]->SetLabel(matrix.top[i]);
        bottom_[i]->SetLabel(matrix.bottom[i]);
        for (std::size_t j = 0; j < At(kSize); ++j)
            cells_->SetText(static_cast<int32_t>(i), static_cast<int32_t>(j),
                            QString::fromStdString(ClassText(matrix.cells[i][j], naming)));
    }
}

FormButton* MatrixView::Button(theory::FormLabel label) const
{
    for (const auto* side : {&left_, &right_, &top_, &bottom_})
        for (FormButton* b : *side)
            if (b->Label() == label)
                return b;
    return nullptr;
}

void MatrixView::SetPlaying(int32_t voice, std::optional<theory::FormLabel> form)
{
    auto& playing = playing_[At(voice)];
    if (playing)
        if (FormButton* b = Button(*playing))
            b->SetPlayingVoice(-1);
    playing = form;
    // A form both voices play shows the first's colour.
    for (int32_t v = 0; v < 2; ++v)
        if (playing_[At(v)])
            if (FormButton* b = Button(*playing_[At(v)]); b != nullptr && b->PlayingVoice() < 0)
                b->SetPlayingVoice(v);
}

void MatrixView::SetSounding(int32_t voice, std::optional<theory::MatrixCell> cell)
{
    auto& sounding = sounding_[At(voice)];
    if (sounding)
        cells_->SetVoice(sounding->first, sounding->second, -1);
    sounding = cell;
    // A cell both voices sound shows the first's colour.
    for (int32_t v = 0; v < 2; ++v)
        if (const auto& at = sounding_[At(v)]; at && cells_->State(at->first, at->second).voice < 0)
            cells_->SetVoice(at->first, at->second, v);
}

std::optional<theory::MatrixCell> MatrixView::Sounding(int32_t voice) const { return sounding_[At(voice)]; }

void MatrixView::SetMarks(const MatrixMarks& marks)
{
    for (int32_t r = 0; r < kSize; ++r)
        for (int32_t c = 0; c < kSize; ++c)
            cells_->SetMark(r, c, -1);
    for (const auto* side : {&left_, &right_, &top_, &bottom_})
        for (FormButton* b : *side)
            b->SetMarked(false);
    for (const theory::FormLabel form : marks.forms) {
        if (FormButton* b = Button(form))
            b->SetMarked(true);
        if (const auto cells = theory::CellsOfForm(matrix_, form))
            for (const auto& [r, c] : *cells)
                cells_->SetMark(r, c, 0);
    }
    for (const MatrixMarks::Cell& m : marks.cells)
        if (m.at.first >= 0 && m.at.first < kSize && m.at.second >= 0 && m.at.second < kSize)
            cells_->SetMark(m.at.first, m.at.second, m.shade);
}

void MatrixView::MoveFocus(FormButton* from, int key)
{
    typed_.clear();
    // Labels stand on the border of a 14 x 14 grid: step that way until one.
    int32_t row = 0, column = 0;
    for (int32_t i = 0; i < kSize; ++i) {
        if (from == top_[At(i)])
            row = 0, column = i + 1;
        else if (from == bottom_[At(i)])
            row = kSize + 1, column = i + 1;
        else if (from == left_[At(i)])
            row = i + 1, column = 0;
        else if (from == right_[At(i)])
            row = i + 1, column = kSize + 1;
    }
    const int32_t dr = key == Qt::Key_Up ? -1 : key == Qt::Key_Down ? 1 : 0;
    const int32_t dc = key == Qt::Key_Left ? -1 : key == Qt::Key_Right ? 1 : 0;
    const auto labelAt = [this](int32_t r, int32_t c) -> FormButton* {
        if (r == 0 && c >= 1 && c <= kSize)
            return top_[At(c - 1)];
        if (r == kSize + 1 && c >= 1 && c <= kSize)
            return bottom_[At(c - 1)];
        if (c == 0 && r >= 1 && r <= kSize)
            return left_[At(r - 1)];
        if (c == kSize + 1 && r >= 1 && r <= kSize)
            return right_[At(r - 1)];
        return nullptr;
    };
    for (int32_t r = row + dr, c = column + dc; r >= 0 && r <= kSize + 1 && c >= 0 && c <= kSize + 1;
         r += dr, c += dc) {
        FormButton* to = labelAt(r, c);
        const bool corner = (r == 0 || r == kSize + 1) && (c == 0 || c == kSize + 1);
        // Round a corner: on to the first label of the side it turns to.
        if (corner && r == row + dr && c == column + dc)
            to = dr != 0 ? labelAt(r, c == 0 ? 1 : kSize) : labelAt(r == 0 ? 1 : kSize, c);
        if (to != nullptr) {
            to->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

void MatrixView::Typed(const QString& text)
{
    const auto find = [this](const QString& typed) {
        FormButton* found = nullptr;
        for (const auto* side : {&left_, &top_, &right_, &bottom_})
            for (FormButton* b : *side) {
                if (b->text().compare(typed, Qt::CaseInsensitive) == 0)
                    return b; // the label itself before any it begins
                if (found == nullptr && b->text().startsWith(typed, Qt::CaseInsensitive))
                    found = b;
            }
        return found;
    };
    // A pause of more than a second and a half, or a key that leads to no
    // label, starts a new one.
    if (!typing_.isValid() || typing_.elapsed() > 1500)
        typed_.clear();
    typing_.start();
    FormButton* found = find(typed_ + text);
    typed_ = found != nullptr ? typed_ + text : text;
    if (found == nullptr)
        found = find(typed_);
    if (found != nullptr)
        found->setFocus(Qt::OtherFocusReason);
}

} // namespace app
