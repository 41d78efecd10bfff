#pragma once
// The row workbench: one window where a row is typed or taken (from the
// phrase, a file, a seed), its matrix shown with the labels of its 48
// forms, its analysis beside it, and any form heard, or two at once.
//
// It plays for a phrase that it does not own (the demo window's, or the
// program's own): that phrase's first twelve notes are a row to take, its
// output, channel and program are where the forms sound, and its durations
// and velocities one of the rhythms they sound in.

#include "app/FormPlayer.h"
#include "app/RowHistory.h"
#include "app/RowSources.h"
#include "phrase/TSmallMorvaneClasses.h"
#include "theory/Rows.h"

#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QToolButton;
class QVBoxLayout;

namespace app {

class AnalysisView;
class MatrixView;
class ScorePanel;
class SearchPanel;

class RowWorkbench final : public QWidget {
    Q_OBJECT

public:
    // Opens with the row of `phrase`'s first twelve notes, or, where they
    // make none, with the chromatic scale and the reason under the field.
    // `phrase` outlives the window.
    explicit RowWorkbench(TMidiArray* phrase, QWidget* parent = nullptr);
    ~RowWorkbench() override;

    const theory::PitchClassRow& Row() const { return history_.Current(); }
    // Shows a row everywhere, ending what plays; undoable. The field shows
    // it as the naming in use, unless `typed` (the field already holds it).
    void SetRow(const theory::PitchClassRow& row, bool typed = false);
    // The buttons' work: the phrase's first twelve notes; a file, asked for
    // through the prompts (or named); the row of the seed box. Whatever
    // cannot be taken is said under the field, and the row stays.
    void TakeRowOfPhrase();
    void OpenRowFile();
    void TakeRowOfFile(const std::string& fileName);
    void TakeRandomRow();
    void Undo();
    void Redo();

    void SetNaming(Naming naming);
    void SetLabels(theory::Labels labels);
    Naming CurrentNaming() const { return naming_; }
    theory::Labels CurrentLabels() const { return labels_; }
    void SetRhythm(const Rhythm& rhythm);
    Rhythm CurrentRhythm() const;

    // Plays a form, the row's under the labelling in use; with `add`, the
    // form played last with it, as two voices from one start.
    void PlayForm(theory::FormLabel label, bool add);
    // Ends all that plays, at once.
    void Stop();
    // The form, or the two, played last (and still chosen for the score).
    const std::vector<theory::FormLabel>& Chosen() const { return chosen_; }
    FormPlayer& Player() { return player_; }

    // Its parts, for the program's wiring and for tests.
    QLineEdit* RowField() const { return field_; }
    QLabel* RowProblem() const { return problem_; }
    QLabel* Labelling() const { return labelling_; }
    QLabel* PlayingLine() const { return playingLine_; }
    MatrixView* Matrix() const { return matrix_; }
    AnalysisView* Analysis() const { return analysis_; }
    // Made as their tabs first show (or as asked for here), so that the
    // window starts without them.
    SearchPanel* Search();
    ScorePanel* Score();
    // The tabs beside the matrix: the analysis, the score and the search.
    QTabWidget* Tabs() const { return tabs_; }
    QAbstractButton* UndoButton() const;
    QAbstractButton* RedoButton() const;
    QAbstractButton* StopButton() const;
    QAbstractButton* FromPhraseButton() const;
    QAbstractButton* FileButton() const;
    QAbstractButton* RandomButton() const;
    QSpinBox* SeedBox() const { return seed_; }
    QSpinBox* TempoBox() const { return tempo_; }
    QRadioButton* NamingButton(Naming naming) const;
    QRadioButton* LabelsButton(theory::Labels labels) const;
    QRadioButton* EvenButton() const { return even_; }
    QRadioButton* PhraseRhythmButton() const { return phraseRhythm_; }
    // The scroll areas that hold the matrix and the analysis.
    QScrollArea* MatrixArea() const { return matrixArea_; }
    QScrollArea* AnalysisArea() const { return analysisArea_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildRowBar();
    void BuildOptions();
    void BuildPanels();
    void ShowRow(bool typed);
    void FieldEdited(const QString& text);
    void Refused(const std::string& why);
    void ShowLabelling();
    void ShowPlaying();
    void UpdateHistoryButtons();
    void NoteSounds(int32_t voice, int32_t note);
    // The forms chosen for the score (none, one or two), and the score of
    // them in the rhythm and naming in use.
    void Choose(std::vector<theory::FormLabel> forms);
    void ShowScore();

    TMidiArray* phrase_;
    RowHistory history_;
    Naming naming_ = Naming::Sharps;
    theory::Labels labels_ = theory::Labels::Given;
    theory::LabelledMatrix matrixData_{};
    std::vector<theory::FormLabel> chosen_;
    // The cells each voice sounds, in order, while it plays.
    std::array<std::vector<theory::MatrixCell>, 2> cells_;
    FormPlayer player_;

    QVBoxLayout* layout_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* problem_ = nullptr;
    QLabel* labelling_ = nullptr;
    QLabel* playingLine_ = nullptr;
    QToolButton* undo_ = nullptr;
    QToolButton* redo_ = nullptr;
    QAbstractButton* stop_ = nullptr;
    QAbstractButton* fromPhrase_ = nullptr;
    QAbstractButton* file_ = nullptr;
    QAbstractButton* random_ = nullptr;
    QSpinBox* seed_ = nullptr;
    QSpinBox* tempo_ = nullptr;
    std::array<QRadioButton*, 3> namingButtons_{};
    std::array<QRadioButton*, 2> labelsButtons_{};
    QRadioButton* even_ = nullptr;
    QRadioButton* phraseRhythm_ = nullptr;
    MatrixView* matrix_ = nullptr;
    AnalysisView* analysis_ = nullptr;
    SearchPanel* search_ = nullptr;
    ScorePanel* score_ = nullptr;
    QScrollArea* scoreArea_ = nullptr;
    QScrollArea* searchArea_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    QScrollArea* matrixArea_ = nullptr;
    QScrollArea* analysisArea_ = nullptr;
    QSplitter* panels_ = nullptr;
    bool shared_ = false; // the panels' widths shared out, once shown
};

} // namespace app
