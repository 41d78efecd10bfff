#include "app/RowWorkbench.h"

#include "app/AnalysisView.h"
#include "app/MatrixView.h"
#include "app/RowFacts.h"
#include "app/ScorePanel.h"
#include "app/SearchPanel.h"
#include "app/WrappedLabel.h"
#include "formats/Formats.h"
#include "platform/Prompts.h"
#include "theory/PitchNames.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace app {
namespace {

constexpr theory::PitchClassRow kChromatic = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The seed the box offers first: the one the README's rsd row uses.
constexpr int kFirstSeed = 7;
constexpr int kFirstBpm = 120;

QString Text(const std::string& text) { return QString::fromStdString(text); }

QLabel* PlainLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A scroll area for a panel: the panel at its size, scrolled where the
// window (or the font) leaves it too little room. It asks for no more
// height than its least: a scroll area round the window gives what it
// holds the height that asks, and would otherwise grow the window's page
// to the whole matrix, scrolling the window rather than the panel.
class PanelArea final : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override { return {QScrollArea::sizeHint().width(), minimumSizeHint().height()}; }
};

QScrollArea* Scrolled(QWidget* panel, QWidget* parent)
{
    auto* area = new PanelArea(parent);
    if (panel != nullptr)
        area->setWidget(panel);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // Tab goes through what it holds, which it scrolls to, not to it.
    area->setFocusPolicy(Qt::NoFocus);
    return area;
}

} // namespace

RowWorkbench::RowWorkbench(TMidiArray* phrase, QWidget* parent)
    : QWidget(parent, Qt::Window), phrase_(phrase), history_(kChromatic), player_(phrase)
{
    setObjectName("RowWorkbench");
    setWindowTitle(tr("Row workbench"));
    // The whole window scrolls too, should a large font make even its bars
    // wider than the screen.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* page = new QWidget;
    layout_ = new QVBoxLayout(page);
    outer->addWidget(Scrolled(page, this));

    BuildRowBar();
    BuildOptions();
    BuildPanels();
    player_.OnNote = [this](int32_t voice, int32_t note) { NoteSounds(voice, note); };

    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &RowWorkbench::Stop);

    std::string reason;
    const auto row = RowOfPhrase(*phrase_, &reason);
    if (row)
        history_ = RowHistory(*row);
    ShowRow(false);
    if (!row)
        Refused(reason + " The chromatic scale stands in its place.");
    ShowPlaying();

    // A projector's 1280 x 720 at most, and never more than the screen has.
    QSize size(1280, 720);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.95);
    resize(size);
}

RowWorkbench::~RowWorkbench() { player_.OnNote = nullptr; }

void RowWorkbench::BuildRowBar()
{
    auto* bar = new QGridLayout;
    layout_->addLayout(bar);
    field_ = new QLineEdit(this);
    field_->setObjectName("rowField");
    field_->setPlaceholderText(tr("Twelve pitch classes: F E C A G D Ab Db Eb Gb Bb B, or 5 4 0 9 7 2 8 1 3 6 T E"));
    field_->setToolTip(tr("A row typed as names (Bb, F#) or numbers (0 to 11, T or A for 10, E or B for 11)"));
    auto* caption = PlainLabel(tr("&Row:"), this);
    caption->setTextFormat(Qt::AutoText); // for its mnemonic
    caption->setBuddy(field_);
    connect(field_, &QLineEdit::textEdited, this, &RowWorkbench::FieldEdited);
    field_->installEventFilter(this);

    undo_ = new QToolButton(this);
    undo_->setText(tr("Undo"));
    undo_->setToolTip(tr("Back to the row before (%1)").arg(QKeySequence(QKeySequence::Undo).toString()));
    redo_ = new QToolButton(this);
    redo_->setText(tr("Redo"));
    redo_->setToolTip(tr("On to the row undone (%1)").arg(QKeySequence(QKeySequence::Redo).toString()));
    connect(undo_, &QToolButton::clicked, this, &RowWorkbench::Undo);
    connect(redo_, &QToolButton::clicked, this, &RowWorkbench::Redo);
    for (const auto& [keys, slot] : {std::pair{QKeySequence::Undo, &RowWorkbench::Undo},
                                     std::pair{QKeySequence::Redo, &RowWorkbench::Redo}}) {
        auto* shortcut = new QShortcut(QKeySequence(keys), this);
        connect(shortcut, &QShortcut::activated, this, slot);
    }

    problem_ = new WrappedLabel(this);
    problem_->setObjectName("rowProblem");
    QPalette red = problem_->palette();
    red.setColor(QPalette::WindowText, QColor(0xB0, 0x10, 0x10));
    problem_->setPalette(red);
    problem_->hide();

    auto* take = new QHBoxLayout;
    const auto button = [&](const QString& text, const QString& tip, void (RowWorkbench::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setToolTip(tip);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, slot);
        take->addWidget(b);
        return b;
    };
    fromPhrase_ = button(tr("From the &phrase"), tr("The row of the phrase's first twelve notes"),
                         &RowWorkbench::TakeRowOfPhrase);
    file_ = button(tr("From a &file…"), tr("The row of a file's first twelve notes: a phrase (.tnd, .mid) or a score"),
                   &RowWorkbench::OpenRowFile);
    random_ = button(tr("At random, s&eed:"), tr("The row that rsd row --seed makes with this seed, on every machine"),
                     &RowWorkbench::TakeRandomRow);
    seed_ = new QSpinBox(this);
    seed_->setRange(0, INT_MAX);
    seed_->setValue(kFirstSeed);
    seed_->setAccessibleName(tr("Seed"));
    take->addWidget(seed_);
    take->addStretch(1);

    bar->addWidget(caption, 0, 0);
    bar->addWidget(field_, 0, 1);
    bar->addWidget(undo_, 0, 2);
    bar->addWidget(redo_, 0, 3);
    bar->addWidget(problem_, 1, 1, 1, 3);
    bar->addWidget(PlainLabel(tr("Take a row:"), this), 2, 0);
    bar->addLayout(take, 2, 1, 1, 3);
    bar->setColumnStretch(1, 1);
}

void RowWorkbench::BuildOptions()
{
    const auto radio = [this](QHBoxLayout* line, QButtonGroup* group, const QString& text) {
        auto* b = new QRadioButton(text, this);
        group->addButton(b);
        line->addWidget(b);
        return b;
    };
    auto* names = new QHBoxLayout;
    layout_->addLayout(names);
    names->addWidget(PlainLabel(tr("Names:"), this));
    auto* naming = new QButtonGroup(this);
    namingButtons_ = {radio(names, naming, tr("&Sharps")), radio(names, naming, tr("F&lats")),
                      radio(names, naming, tr("&Numbers"))};
    names->addSpacing(fontMetrics().averageCharWidth() * 3);
    names->addWidget(PlainLabel(tr("P0:"), this));
    auto* labels = new QButtonGroup(this);
    labelsButtons_ = {radio(names, labels, tr("the row as &given")), radio(names, labels, tr("begins on &C"))};
    names->addStretch(1);
    namingButtons_[0]->setChecked(true);
    labelsButtons_[0]->setChecked(true);
    for (const Naming n : {Naming::Sharps, Naming::Flats, Naming::Numbers})
        connect(NamingButton(n), &QRadioButton::toggled, this, [this, n](bool on) {
            if (on)
                SetNaming(n);
        });
    for (const theory::Labels l : {theory::Labels::Given, theory::Labels::FromC})
        connect(LabelsButton(l), &QRadioButton::toggled, this, [this, l](bool on) {
            if (on)
                SetLabels(l);
        });

    labelling_ = new WrappedLabel(this);
    labelling_->setObjectName("labelling");
    layout_->addWidget(labelling_);

    auto* hear = new QHBoxLayout;
    layout_->addLayout(hear);
    hear->addWidget(PlainLabel(tr("Hear:"), this));
    auto* rhythm = new QButtonGroup(this);
    even_ = radio(hear, rhythm, tr("E&ven notes,"));
    tempo_ = new QSpinBox(this);
    tempo_->setRange(kMinBpm, kMaxBpm);
    tempo_->setValue(kFirstBpm);
    tempo_->setSuffix(tr(" a minute"));
    tempo_->setAccessibleName(tr("Quarter notes a minute"));
    hear->addWidget(tempo_);
    phraseRhythm_ = radio(hear, rhythm, tr("the phrase's d&urations"));
    even_->setChecked(true);
    // The score follows the rhythm.
    connect(even_, &QRadioButton::toggled, this, [this] { ShowScore(); });
    connect(tempo_, &QSpinBox::valueChanged, this, [this] { ShowScore(); });
    auto* stop = new QPushButton(tr("S&top"), this);
    stop->setToolTip(tr("End all that sounds (Esc)"));
    stop->setAutoDefault(false);
    connect(stop, &QPushButton::clicked, this, &RowWorkbench::Stop);
    stop_ = stop;
    hear->addWidget(stop);
    hear->addStretch(1);
    // A line of its own, where a large font still leaves it the width to
    // wrap in.
    playingLine_ = new WrappedLabel(this);
    playingLine_->setObjectName("playing");
    layout_->addWidget(playingLine_);
}

void RowWorkbench::BuildPanels()
{
    auto* panels = new QSplitter(Qt::Horizontal, this);
    panels->setChildrenCollapsible(false);
    layout_->addWidget(panels, 1);

    // The caption above the matrix's scroll area, where it wraps at the
    // width the panel has rather than the matrix's.
    auto* matrixSide = new QWidget(panels);
    auto* sideLayout = new QVBoxLayout(matrixSide);
    auto* matrixPanel = new QWidget;
    auto* matrixLayout = new QVBoxLayout(matrixPanel);
    const QMargins margins = sideLayout->contentsMargins();
    sideLayout->setContentsMargins(0, margins.top(), 0, 0);
    matrixLayout->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
    matrix_ = new MatrixView(matrixPanel);
    // What a click does, the line of what plays says while nothing does.
    auto* caption = new WrappedLabel(matrixSide, tr("&Matrix: the arrow keys move between its labels"));
    caption->setTextFormat(Qt::AutoText); // for its mnemonic
    caption->setContentsMargins(margins.left(), 0, margins.right(), 0); // in line with the matrix
    // The matrix itself, whose focus goes to its first label: a label's own
    // buddy would be clicked, and play.
    caption->setBuddy(matrix_);
    matrixLayout->addWidget(matrix_, 0, Qt::AlignLeft | Qt::AlignTop);
    matrixLayout->addStretch(1);
    connect(matrix_, &MatrixView::formActivated, this, &RowWorkbench::PlayForm);
    matrixArea_ = Scrolled(matrixPanel, matrixSide);
    sideLayout->addWidget(caption);
    sideLayout->addWidget(matrixArea_, 1);
    panels->addWidget(matrixSide);

    // Beside the matrix, in tabs: the analysis first, then the search.
    tabs_ = new QTabWidget(panels);
    auto* analysisPanel = new QWidget;
    auto* analysisLayout = new QVBoxLayout(analysisPanel);
    auto* pointAt = new WrappedLabel(analysisPanel, tr("Point at a fact to see where it lives in the matrix."));
    analysisLayout->addWidget(pointAt);
    analysis_ = new AnalysisView(analysisPanel);
    analysisLayout->addWidget(analysis_, 1);
    connect(analysis_, &AnalysisView::pointed, matrix_, &MatrixView::SetMarks);
    analysisArea_ = Scrolled(analysisPanel, tabs_);
    tabs_->addTab(analysisArea_, tr("Analysis"));

    scoreArea_ = Scrolled(nullptr, tabs_);
    tabs_->addTab(scoreArea_, tr("Score"));
    searchArea_ = Scrolled(nullptr, tabs_);
    tabs_->addTab(searchArea_, tr("Search"));
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1)
            Score();
        else if (index == 2)
            Search();
    });
    // Alt+A, Alt+O and Alt+H bring a tab forward with the keyboard's focus
    // in it: on its first fact, its first button, or its first filter.
    const auto tabKey = [this](int index, const QKeySequence& keys, auto first) {
        tabs_->setTabToolTip(index, keys.toString(QKeySequence::NativeText));
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, [this, index, first] {
            tabs_->setCurrentIndex(index);
            if (QWidget* w = first())
                w->setFocus(Qt::ShortcutFocusReason);
        });
    };
    tabKey(0, QKeySequence(Qt::ALT | Qt::Key_A),
           [this]() -> QWidget* { return analysis_->Facts().empty() ? nullptr : analysis_->Facts().front(); });
    tabKey(1, QKeySequence(Qt::ALT | Qt::Key_O),
           [this]() -> QWidget* { return Score()->SaveButtons().empty() ? nullptr : Score()->SaveButtons().front(); });
    tabKey(2, QKeySequence(Qt::ALT | Qt::Key_H), [this]() -> QWidget* { return Search()->AllInterval(); });
    panels->addWidget(tabs_);

    panels->setStretchFactor(0, 0);
    panels->setStretchFactor(1, 1);
    panels_ = panels;
}

void RowWorkbench::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shared_)
        return;
    shared_ = true;
    // Once the window has its width: the matrix as wide as it asks, up to
    // a good half of it (a large font scrolls it), the rest to the tabs.
    const QMargins margins = layout_->contentsMargins();
    const int total = width() - margins.left() - margins.right() - panels_->handleWidth();
    const int matrix = std::min(matrixArea_->widget()->sizeHint().width() +
                                    style()->pixelMetric(QStyle::PM_ScrollBarExtent),
                                total * 55 / 100);
    panels_->setSizes({matrix, total - matrix});
}

bool RowWorkbench::eventFilter(QObject* watched, QEvent* event)
{
    // Undo and redo in the field step through the rows, as everywhere in
    // the window, rather than through the field's own keystrokes.
    if (watched == field_ && event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            event->ignore();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- The row.

void RowWorkbench::SetRow(const theory::PitchClassRow& row, bool typed)
{
    Stop();
    Choose({});
    history_.Push(row);
    ShowRow(typed);
}

void RowWorkbench::ShowRow(bool typed)
{
    matrixData_ = theory::LabelMatrix(Row(), labels_);
    matrix_->Show(matrixData_, naming_);
    analysis_->Show(RowFacts(Row(), labels_, naming_));
    if (!typed) {
        field_->setText(Text(RowText(Row(), naming_)));
        problem_->hide();
    }
    ShowLabelling();
    UpdateHistoryButtons();
}

void RowWorkbench::FieldEdited(const QString& text)
{
    try {
        const theory::PitchClassRow row = theory::ParseRow(text.toStdString());
        if (row != Row())
            SetRow(row, true);
        problem_->hide();
    } catch (const theory::ENotARow& e) {
        Refused(tr("Not a row: %1.").arg(Text(e.what())).toStdString());
    }
}

void RowWorkbench::Refused(const std::string& why)
{
    problem_->setText(Text(why));
    problem_->show();
}

void RowWorkbench::TakeRowOfPhrase()
{
    std::string reason;
    if (const auto row = RowOfPhrase(*phrase_, &reason))
        SetRow(*row);
    else
        Refused(reason);
}

void RowWorkbench::OpenRowFile()
{
    const std::vector<const formats::Format*> readable = RowReaders();
    platform::FileDialogSetup setup;
    std::string patterns;
    for (const formats::Format* f : readable)
        for (const std::string_view e : f->extensions)
            patterns += (patterns.empty() ? "*." : ";*.") + std::string(e);
    setup.filter = tr("Phrases and scores").toStdString() + "|" + patterns;
    for (const formats::Format* f : readable)
        setup.filter += "|" + formats::DialogFilter(*f);
    if (const auto chosen = platform::PromptService::Current().OpenFileName(setup))
        TakeRowOfFile(chosen->fileName);
}

void RowWorkbench::TakeRowOfFile(const std::string& fileName)
{
    try {
        SetRow(RowOfFile(fileName));
    } catch (const std::exception& e) {
        Refused(e.what());
    }
}

void RowWorkbench::TakeRandomRow() { SetRow(RowOfSeed(static_cast<uint64_t>(seed_->value()))); }

void RowWorkbench::Undo()
{
    Stop();
    Choose({});
    history_.Undo();
    ShowRow(false);
}

void RowWorkbench::Redo()
{
    Stop();
    Choose({});
    history_.Redo();
    ShowRow(false);
}

void RowWorkbench::UpdateHistoryButtons()
{
    undo_->setEnabled(history_.CanUndo());
    redo_->setEnabled(history_.CanRedo());
}

// ---- How it is named and labelled.

void RowWorkbench::SetNaming(Naming naming)
{
    NamingButton(naming)->setChecked(true);
    if (naming == naming_)
        return;
    naming_ = naming;
    // A field that holds the row shows it renamed; a draft stays as typed.
    const bool draft = problem_->isVisible();
    matrix_->Show(matrixData_, naming_);
    analysis_->Show(RowFacts(Row(), labels_, naming_));
    if (!draft)
        field_->setText(Text(RowText(Row(), naming_)));
    if (search_ != nullptr)
        search_->SetNaming(naming_);
    ShowLabelling();
    ShowScore(); // spelled as named
}

void RowWorkbench::SetLabels(theory::Labels labels)
{
    LabelsButton(labels)->setChecked(true);
    if (labels == labels_)
        return;
    Stop(); // the labels of what plays change
    Choose({});
    labels_ = labels;
    ShowRow(problem_->isVisible());
}

void RowWorkbench::ShowLabelling()
{
    const std::string first = ClassText(Row()[0], naming_);
    const QString p0 = labels_ == theory::Labels::Given
                           ? tr("P0 is the row as given, which begins on %1").arg(Text(first))
                           : tr("P0 begins on C, so the row, which begins on %1, is %2")
                                 .arg(Text(first), Text(theory::LabelText(matrixData_.left[0])));
    const QString names = naming_ == Naming::Sharps  ? tr("notes named with sharps")
                          : naming_ == Naming::Flats ? tr("notes named with flats")
                                                     : tr("notes as numbers, C = 0, T = 10, E = 11");
    labelling_->setText(tr("Labels: %1; %2. P reads a row left to right, R right to left, I a column down, RI up.")
                            .arg(p0, names));
}

QAbstractButton* RowWorkbench::UndoButton() const { return undo_; }
QAbstractButton* RowWorkbench::RedoButton() const { return redo_; }
QAbstractButton* RowWorkbench::StopButton() const { return stop_; }
QAbstractButton* RowWorkbench::FromPhraseButton() const { return fromPhrase_; }
QAbstractButton* RowWorkbench::FileButton() const { return file_; }
QAbstractButton* RowWorkbench::RandomButton() const { return random_; }

QRadioButton* RowWorkbench::NamingButton(Naming naming) const
{
    return namingButtons_[static_cast<std::size_t>(naming)];
}

QRadioButton* RowWorkbench::LabelsButton(theory::Labels labels) const
{
    return labelsButtons_[labels == theory::Labels::Given ? 0 : 1];
}

// ---- Hearing.

void RowWorkbench::SetRhythm(const Rhythm& rhythm)
{
    (rhythm.phraseDurations ? phraseRhythm_ : even_)->setChecked(true);
    tempo_->setValue(rhythm.bpm);
}

Rhythm RowWorkbench::CurrentRhythm() const { return {phraseRhythm_->isChecked(), tempo_->value()}; }

void RowWorkbench::PlayForm(theory::FormLabel label, bool add)
{
    if (!theory::CellsOfForm(matrixData_, label))
        return; // the matrix holds P, I, R and RI only
    std::vector<theory::FormLabel> forms{label};
    if (add && !chosen_.empty())
        forms = {chosen_.front(), label};
    Choose(forms);
    std::vector<theory::PitchClassRow> classes;
    for (std::size_t v = 0; v < forms.size(); ++v) {
        classes.push_back(theory::Form(Row(), forms[v], labels_));
        const auto cells = *theory::CellsOfForm(matrixData_, forms[v]);
        cells_[v].assign(cells.begin(), cells.end());
    }
    player_.Play(classes, CurrentRhythm());
    for (int32_t v = 0; v < 2; ++v)
        matrix_->SetPlaying(v, static_cast<std::size_t>(v) < forms.size() && player_.Playing()
                                   ? std::optional(forms[static_cast<std::size_t>(v)])
                                   : std::nullopt);
    ShowPlaying();
}

void RowWorkbench::Choose(std::vector<theory::FormLabel> forms)
{
    chosen_ = std::move(forms);
    ShowScore();
}

SearchPanel* RowWorkbench::Search()
{
    if (search_ == nullptr) {
        search_ = new SearchPanel(nullptr);
        search_->SetNaming(naming_);
        connect(search_, &SearchPanel::rowChosen, this, [this](const theory::PitchClassRow& row) { SetRow(row); });
        searchArea_->setWidget(search_);
    }
    return search_;
}

ScorePanel* RowWorkbench::Score()
{
    if (score_ == nullptr) {
        score_ = new ScorePanel(nullptr);
        scoreArea_->setWidget(score_);
        ShowScore();
    }
    return score_;
}

void RowWorkbench::ShowScore()
{
    if (score_ == nullptr)
        return; // made with what is chosen when it first shows
    if (chosen_.empty()) {
        score_->SetScore(std::nullopt, {});
        return;
    }
    std::vector<theory::PitchClassRow> forms;
    for (const theory::FormLabel& l : chosen_)
        forms.push_back(theory::Form(Row(), l, labels_));
    formats::ScoreWriteOptions options;
    options.spelling = naming_ == Naming::Flats ? formats::SpellingRule::Flats : formats::SpellingRule::Sharps;
    score_->SetScore(ScoreOfForms(chosen_, forms, CurrentRhythm(), *phrase_), options);
}

void RowWorkbench::NoteSounds(int32_t voice, int32_t note)
{
    const auto& cells = cells_[static_cast<std::size_t>(voice)];
    if (note >= 0 && static_cast<std::size_t>(note) < cells.size()) {
        matrix_->SetSounding(voice, cells[static_cast<std::size_t>(note)]);
        return;
    }
    matrix_->SetSounding(voice, std::nullopt);
    matrix_->SetPlaying(voice, std::nullopt);
    ShowPlaying();
}

void RowWorkbench::Stop()
{
    player_.Stop();
    ShowPlaying();
}

void RowWorkbench::ShowPlaying()
{
    if (!player_.Playing()) {
        playingLine_->setText(tr("Click a label to hear its form; Ctrl-click another to hear both at once. Esc "
                                 "stops."));
        return;
    }
    const int32_t channel = phrase_->Channel();
    QStringList voices;
    for (std::size_t v = 0; v < chosen_.size(); ++v)
        voices << tr("%1 on channel %2")
                      .arg(Text(theory::LabelText(chosen_[v])))
                      .arg(FormPlayer::ChannelOf(static_cast<int32_t>(v), channel) + 1);
    playingLine_->setText(voices.size() > 1 ? tr("Playing %1 with %2, together.").arg(voices[0], voices[1])
                                            : tr("Playing %1.").arg(voices[0]));
}

} // namespace app
