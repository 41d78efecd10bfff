#pragma once
// The demo window: eight buttons that each make one call on MidiArray1, and
// a list of the phrase's first 51 pitches.
//
// Around them: a context menu (right click, or the menu key) that chooses
// the MIDI output, with Copy beside it on the list; a line of text below the
// buttons that says why the output cannot sound, there only while it cannot;
// a tooltip on each button saying what it does; during playback, the list
// line of the sounding note highlighted; and a tooltip on each list line
// naming its note.

#include "app/RowWorkbench.h"
#include "phrase/TSmallMorvaneClasses.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

class QAction;
class QDragEnterEvent;
class QDropEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace Ui {
class TForm1;
}

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // Builds the window from its description, then creates MidiArray1 with
    // its stored settings, then runs FormCreate.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    TMidiArray* MidiArray1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    // Why the chosen output cannot sound, or that a Play waits for it to be
    // ready; hidden while neither holds (or while that is not known yet).
    QLabel* SoundNotice = nullptr;

    // Refills the list with GetPitch(0) to GetPitch(50), one per line.
    void ShowPitches();
    // Opens a phrase file as dropping it on the window does (.tnd, .mid or
    // .midi, any case). A file that cannot be loaded, or of another kind,
    // is reported through the default error report; the phrase stays.
    void OpenFile(const std::string& fileName);
    // Opens the row workbench on MidiArray1 (its first twelve notes, its
    // output), or brings the one open to the front.
    void OpenWorkbench();
    app::RowWorkbench* Workbench() const { return workbench_; }

public slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A dropped phrase file (.tnd, .mid or .midi, as rsd takes them) is loaded
    // into MidiArray1.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void LoadComponents();
    void FormCreate();
    // What the window adds around its stored description and commands.
    void AttachViews();
    void MidiArray1NoteStart(TObject* Sender, int32_t Pitch, int32_t CounterValue, bool& CarryOnPlaying);
    void MidiArray1NoteStop(TObject* Sender);
    void MidiArray1PhraseStop(TObject* Sender);

    // The output menu, read afresh from ListMidiOutputs(): each output as
    // "number  name", the current one checked; a current one that is no
    // longer listed stays, checked, disabled and marked "(gone)". Choosing
    // an entry opens that output. The menu deletes itself when closed.
    QMenu* OutputMenu();
    // The output menu, then Copy and Select All for the list's text.
    QMenu* ListMenu();
    void ChooseOutput(int32_t number, const std::string& name);
    // Asks the output why it cannot sound now, and again a few times while a
    // device that starts on a thread of its own may still be starting.
    void WatchOutput();
    void CheckOutput();
    // Play on an output that is still starting waits until it is ready (or
    // kPlayWaitLimitMs at most, after which it plays anyway: the output keeps
    // what it is sent), with a notice. Stop ends the wait; an output chosen
    // meanwhile is waited for instead.
    void PlayWhenReady();
    void ShowNotice();
    // Highlights list line `line` (none for -1), also across refreshes.
    void ShowPlaying(int32_t line);
    // "C4 (60), 250 ms, velocity 90" for a note of the phrase, named as it
    // sounds (pitch 61, MIDI note 60); "rest, ..." for pitch 0 and below;
    // empty past its end.
    QString NoteTip(int32_t index) const;
    // Runs a click's work; an error out of it goes to the default error report
    // and the window goes on.
    void Guarded(const std::function<void()>& work);
    // Loads a phrase file by its extension (formats::FormatOfName) and
    // refreshes the list; false for any other name.
    bool LoadPhraseFile(const std::string& fileName);

    Ui::TForm1* ui_;
    // Owns the window's non-visual components, MidiArray1 among them.
    platform::TComponent components_{nullptr};

    // The output MidiArray1 has open, and its name as last listed.
    int32_t outputNumber_ = 0;
    std::string outputName_;
    // Re-checks the output's problem on the clock of the timers.
    platform::TTimer* outputCheck_ = nullptr;
    // Why the output cannot sound, empty while it can (or does not know yet).
    QString problem_;
    // Polls the output's readiness while a Play waits for it.
    platform::TTimer* playWait_ = nullptr;
    platform::Nanos waitSince_{0}; // on the timers' clock
    int32_t playingLine_ = -1;
    // "Row workbench…", in the context menu and on its shortcut.
    QAction* workbenchEntry_ = nullptr;
    QPointer<app::RowWorkbench> workbench_;
};
