#include "app/FormPlayer.h"

#include "theory/Pitch.h"

#include <algorithm>
#include <utility>

namespace app {
namespace {

constexpr int32_t kPercussionChannel = 9;
constexpr int32_t kNotes = theory::kPitchClasses;

} // namespace

FormPlayer::FormPlayer(TMidiArray* phrase) : phrase_(phrase)
{
    ensemble_.OnNoteStart = [this](TObject*, int32_t line, int32_t index, int32_t) {
        if (OnNote && index >= 0 && index < kNotes)
            OnNote(line, index);
    };
    // The voices are alike in length, so they end together.
    ensemble_.OnPhraseStop = [this](TObject*) { Ended(); };
}

FormPlayer::~FormPlayer()
{
    OnNote = nullptr; // the window that listens is going too
    Stop();
}

void FormPlayer::Ended()
{
    const int32_t ended = std::exchange(voices_, 0);
    for (int32_t v = 0; v < ended; ++v)
        if (OnNote)
            OnNote(v, -1);
}

int32_t FormPlayer::ChannelOf(int32_t voice, int32_t channel)
{
    if (voice == 0)
        return channel;
    int32_t next = (channel + 1) % 16;
    if (next == kPercussionChannel)
        next = (next + 1) % 16;
    return next;
}

FormPlayer::Notes FormPlayer::NotesOf(const theory::PitchClassRow& form, int32_t voice, const Rhythm& rhythm,
                                      const TMidiArray& phrase)
{
    Notes n;
    const bool fromPhrase = rhythm.phraseDurations && phrase.Slots() >= kNotes;
    const int32_t even = 60000 / std::clamp(rhythm.bpm, kMinBpm, kMaxBpm);
    for (std::size_t i = 0; i < form.size(); ++i) {
        n.notes.push_back((voice == 0 ? kFirstVoiceC : kSecondVoiceC) + form[i]);
        n.durations.push_back(fromPhrase ? phrase.Durations[static_cast<int32_t>(i)] : even);
        n.velocities.push_back(fromPhrase ? phrase.Velocities[static_cast<int32_t>(i)] : kEvenVelocity);
    }
    return n;
}

void FormPlayer::Play(const std::vector<theory::PitchClassRow>& forms, const Rhythm& rhythm)
{
    Stop();
    const auto count = static_cast<int32_t>(std::min<std::size_t>(forms.size(), 2));
    for (int32_t voice = 0; voice < count; ++voice) {
        TMidiArray& line = ensemble_.AddLine();
        line.SetChannel(ChannelOf(voice, phrase_->Channel()));
        line.SetVoice(phrase_->Voice()); // each channel with the phrase's program
        const Notes notes = NotesOf(forms[static_cast<std::size_t>(voice)], voice, rhythm, *phrase_);
        for (std::size_t i = 0; i < notes.notes.size(); ++i)
            line.AddNote(theory::PitchOfNote(notes.notes[i]), notes.durations[i], notes.velocities[i]);
    }
    if (count == 0)
        return;
    ensemble_.DeviceHandle = phrase_->DeviceHandle; // shared, never closed here
    voices_ = count;
    ensemble_.Play(0, 100, 1, 127);
}

void FormPlayer::Stop()
{
    // Clear ends every line's sounding note now, not at its next tick.
    ensemble_.Clear();
    Ended();
}

bool FormPlayer::Playing() const { return voices_ > 0; }

} // namespace app
