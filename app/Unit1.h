#pragma once
// The demo window: eight buttons that each make one call on MidiArray1, and
// a list of the phrase's first 51 pitches.

#include "phrase/TSmallMorvaneClasses.h"

#include <QWidget>

#include <functional>

class QDragEnterEvent;
class QDropEvent;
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

    // Refills the list with GetPitch(0) to GetPitch(50), one per line.
    void ShowPitches();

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
    // A dropped .tnd or .mid file is loaded into MidiArray1.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void LoadComponents();
    void FormCreate();
    void MidiArray1NoteStart(TObject* Sender, int32_t Pitch, int32_t CounterValue, bool& CarryOnPlaying);
    // Runs a click's work; an error out of it goes to the default error report
    // and the window goes on.
    void Guarded(const std::function<void()>& work);
    // Loads a phrase file by its extension (.tnd or .mid, any case) and
    // refreshes the list; false for any other name.
    bool LoadPhraseFile(const std::string& fileName);

    Ui::TForm1* ui_;
    // Owns the window's non-visual components, MidiArray1 among them.
    platform::TComponent components_{nullptr};
};
