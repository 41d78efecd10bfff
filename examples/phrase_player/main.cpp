// Builds a short phrase, transforms it, plays it on MIDI output 0 (the
// built-in synthesizer) and ends when the phrase has played.

#include "devices/MidiSystemDevices.h"
#include "phrase/TSmallMorvaneClasses.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv); // playback runs on this event loop
    devices::UseSystemMidiDevices();  // 0: built-in synthesizer, 1..: system ports

    TMidiArray phrase(nullptr);
    phrase.OpenDevice(0);
    phrase.Clear();
    for (int32_t pitch : {61, 65, 68, 73, 72, 68, 65, 61}) // pitch = MIDI note number + 1
        phrase.AddNote(pitch, 120, 90);                     // duration in ms, velocity
    phrase.Transpose(-12);
    phrase.Reverse(true, false, false); // pitches only

    phrase.OnNoteStart = [](TObject*, int32_t pitch, int32_t index, bool&) {
        std::printf("note %d: pitch %d\n", index, pitch);
    };
    phrase.OnPhraseStop = [](TObject*) { QCoreApplication::quit(); };
    phrase.Play(0, 100, 40, 127); // returns at once
    return QCoreApplication::exec();
}
