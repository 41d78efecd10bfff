// Several lines played together: a copy of each line plays as TMidiArray's
// own playback does, every copy on the ensemble's output and every schedule
// counted from one moment.

#include "phrase/MidiEnsemble.h"

#include "phrase/MidiMessages.h"
#include "phrase/PhraseFiles.h"
#include "phrase/TempoScaling.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>

namespace {

constexpr int64_t kLongest = std::numeric_limits<int32_t>::max();

// The moments of a line's slots scaled by the tempo rule, not each
// duration: a line keeps to the moments its durations add up to, however
// many slots it has, where scaling each one would let it drift by up to a
// millisecond a slot.
std::vector<int32_t> Scaled(const TMidiArray& line, int32_t tempo)
{
    const int32_t count = line.Slots();
    std::vector<int32_t> out(static_cast<std::size_t>(count));
    const long double factor = (1.0L / static_cast<long double>(tempo)) * 100.0L;
    int64_t moment = 0; // where the slot ends, unscaled
    int64_t at = 0;     // where it starts, as played
    for (int32_t i = 0; i < count; ++i) {
        moment += std::max(line.Durations[i], 0);
        const long double end = std::min(factor * static_cast<long double>(moment), 0x1p62L);
        const int64_t length =
            std::clamp<int64_t>(static_cast<int64_t>(end) - at, theory::kMinDuration, kLongest);
        out[static_cast<std::size_t>(i)] = static_cast<int32_t>(length);
        at += length;
    }
    return out;
}

int64_t Total(const std::vector<int32_t>& durations)
{
    int64_t total = 0;
    for (const int32_t d : durations)
        total += d;
    return total;
}

// Every line's durations as played, each made as long as the longest.
std::vector<std::vector<int32_t>> AllPlayed(const std::vector<std::unique_ptr<TMidiArray>>& lines, int32_t tempo)
{
    phrase::ScaleDuration(0, tempo); // raises for tempo 0
    std::vector<std::vector<int32_t>> played;
    int64_t longest = 0;
    for (const auto& line : lines) {
        played.push_back(Scaled(*line, tempo));
        longest = std::max(longest, Total(played.back()));
    }
    for (std::vector<int32_t>& durations : played) {
        if (durations.empty())
            continue;
        int64_t missing = longest - Total(durations);
        // A rest of its own where it is long enough to play; else the last
        // slot takes it. Past 32 bits a slot at a time.
        while (missing >= theory::kMinDuration) {
            const int64_t rest = std::min(missing, kLongest);
            durations.push_back(static_cast<int32_t>(rest));
            missing -= rest;
        }
        if (missing > 0)
            durations.back() = static_cast<int32_t>(std::min<int64_t>(durations.back() + missing, kLongest));
    }
    return played;
}

} // namespace

TMidiEnsemble::TMidiEnsemble(platform::TComponent* AOwner) : platform::TComponent(AOwner) {}

TMidiEnsemble::~TMidiEnsemble()
{
    EndPlayback();
    if (deviceOpen_)
        platform::MidiOutClose(DeviceHandle);
}

TMidiArray& TMidiEnsemble::AddLine()
{
    auto line = std::make_unique<TMidiArray>(nullptr);
    lines_.push_back(std::move(line));
    return *lines_.back();
}

TMidiArray& TMidiEnsemble::Line(int32_t Index)
{
    if (Index < 0 || Index >= LineCount())
        throw std::out_of_range("There is no line " + std::to_string(Index) + " of " + std::to_string(LineCount()) +
                                ".");
    return *lines_[static_cast<std::size_t>(Index)];
}

const TMidiArray& TMidiEnsemble::Line(int32_t Index) const { return const_cast<TMidiEnsemble*>(this)->Line(Index); }

void TMidiEnsemble::Clear()
{
    EndPlayback();
    lines_.clear();
}

void TMidiEnsemble::OpenDevice(int32_t DeviceID)
{
    // What sounds on the old output ends there before it closes.
    for (const auto& copy : playing_)
        copy->ShareDevice(platform::kNullMidiOut);
    if (deviceOpen_)
        platform::MidiOutClose(DeviceHandle);
    DeviceHandle = platform::MidiOutOpen(DeviceID);
    deviceOpen_ = true;
    for (const auto& copy : playing_)
        copy->ShareDevice(DeviceHandle);
}

std::vector<int32_t> TMidiEnsemble::PlayedDurations(int32_t Index, int32_t Tempo) const
{
    Line(Index); // raises for an index out of range
    return AllPlayed(lines_, Tempo)[static_cast<std::size_t>(Index)];
}

void TMidiEnsemble::Play(int32_t Semitones, int32_t Tempo, int32_t MinVelocity, int32_t MaxVelocity)
{
    const std::vector<std::vector<int32_t>> played = AllPlayed(lines_, Tempo);
    EndPlayback();
    // Every copy made before anything is sent, so that the first notes of
    // all lines go out together.
    std::vector<std::unique_ptr<TMidiArray>> copies;
    std::vector<const TMidiArray*> of; // the line each copy plays
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const TMidiArray& line = *lines_[i];
        const std::vector<int32_t>& durations = played[i];
        if (durations.empty())
            continue;
        formats::PhraseData data;
        data.pitches.assign(durations.size(), 0);
        data.velocities.assign(durations.size(), 0);
        data.durations.assign(durations.begin(), durations.end());
        // Transposed here, not by Play, which would make a rest a note: a
        // line of a score holds rests wherever its voice is silent.
        for (int32_t k = 0; k < line.Slots(); ++k) {
            const int32_t pitch = line.Pitches[k];
            data.pitches[static_cast<std::size_t>(k)] =
                pitch > 0 ? static_cast<int32_t>(std::clamp<int64_t>(int64_t{pitch} + Semitones, 1, 127)) : 0;
            data.velocities[static_cast<std::size_t>(k)] = line.Velocities[k];
        }
        auto copy = std::make_unique<TMidiArray>(nullptr);
        phrase::TakeIn(*copy, std::move(data));
        copy->SetChannel(line.Channel());
        copy->Repeating = Repeating;
        copy->RepeatCount = RepeatCount;
        copy->Lookahead = Lookahead;
        copy->ShareDevice(DeviceHandle);
        const auto index = static_cast<int32_t>(i);
        copy->OnNoteStart = [this, index](TObject*, int32_t Pitch, int32_t CounterValue, bool&) {
            if (OnNoteStart)
                OnNoteStart(this, index, CounterValue, Pitch);
        };
        copy->OnPhraseStop = [this](TObject*) { LineStopped(); };
        copies.push_back(std::move(copy));
        of.push_back(&line);
    }
    if (copies.empty())
        return;
    playing_ = std::move(copies);
    running_ = static_cast<int32_t>(playing_.size());
    // Handlers may destroy the ensemble, or start or end another playback.
    const platform::ComponentWatch watch(*this);
    const auto generation = ++generation_;
    const auto stillOurs = [&] { return !watch.Gone() && generation_ == generation; };
    if (OnPhraseStart) {
        OnPhraseStart(this);
        if (!stillOurs())
            return;
    }
    // One program a channel, as its last line has it.
    std::map<int32_t, int32_t> programs;
    for (const TMidiArray* line : of)
        programs[line->Channel()] = line->Voice();
    for (const auto& [channel, program] : programs)
        platform::MidiOutShortMsg(DeviceHandle, phrase::ProgramChangeMessage(channel, program));
    const platform::Nanos start = platform::ClockService::Current().Now();
    for (std::size_t i = 0; i < playing_.size(); ++i) {
        playing_[i]->PlayFrom(start, 0, 100, MinVelocity, MaxVelocity);
        if (!stillOurs())
            return;
    }
}

void TMidiEnsemble::Stop()
{
    for (const auto& copy : playing_)
        copy->Stop();
}

bool TMidiEnsemble::Playing() const
{
    return std::any_of(playing_.begin(), playing_.end(),
                       [](const std::unique_ptr<TMidiArray>& copy) { return copy->ActiveTimers() > 0; });
}

void TMidiEnsemble::EndPlayback()
{
    ++generation_;
    // Each copy ends its playback and its sounding note as it goes.
    auto ending = std::move(playing_);
    playing_.clear();
    running_ = 0;
    ending.clear();
}

void TMidiEnsemble::LineStopped()
{
    if (running_ > 0 && --running_ == 0 && OnPhraseStop)
        OnPhraseStop(this);
}
