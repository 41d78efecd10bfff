#include "python/Engine.h"

#include "devices/MidiSystemDevices.h"
#include "platform/MidiOut.h"
#include "phrase/PhraseScore.h"
#include "platform/Random.h"

#include <algorithm>
#include <new>

namespace python {

Engine& Engine::Get()
{
    // Never destroyed: the interpreter's exit ends its thread (Shutdown),
    // and components that Python lets go of late still reach its lock.
    static Engine* const engine = new Engine;
    return *engine;
}

Engine::Engine()
{
    reaper_.engine = this;
    platform::ClockService::Install(clock_);
    devices::UseSystemMidiDevices();
}

std::unique_ptr<TMidiArray> Engine::NewPhrase()
{
    platform::ScriptedRandom unseeded;
    const platform::RandomService::Scope scope(unseeded);
    return std::make_unique<TMidiArray>(nullptr);
}

void Engine::Listed(const std::shared_ptr<Playback>& playback)
{
    Playback* p = playback.get();
    const auto ended = [this, p](platform::TObject*) {
        p->ended = true;
        // Said at the end, as rsd play says it: the port sounded on.
        if (const uint64_t lost = platform::MidiOutLost(p->Device()); lost > 0 && p->problem.empty())
            p->problem = "MIDI output " + std::to_string(p->output) + " lost " + std::to_string(lost) +
                         " messages, whole notes, while it was not taking them.";
        clock_.Arm(reaper_, clock_.Now());
        changed_.notify_all();
    };
    if (p->phrase) {
        p->phrase->OnNoteStart = [this, p](platform::TObject*, int32_t, int32_t counter, bool&) {
            p->slot = counter;
            p->line = 0;
            changed_.notify_all();
        };
        p->phrase->OnPhraseStop = ended;
    } else {
        p->lines->OnNoteStart = [this, p](platform::TObject*, int32_t line, int32_t index, int32_t) {
            p->slot = index;
            p->line = line;
            changed_.notify_all();
        };
        p->lines->OnPhraseStop = ended;
    }
    running_.push_back(playback);
}

std::shared_ptr<Playback> Engine::Start(std::unique_ptr<TMidiArray> phrase, int32_t output, int32_t semitones,
                                        int32_t tempo)
{
    auto playback = std::make_shared<Playback>();
    Playback* p = playback.get();
    p->output = output;
    p->phrase = std::move(phrase);
    Listed(playback);
    try {
        p->phrase->Play(semitones, tempo, 1, 127);
    } catch (...) {
        Stop(*p);
        throw;
    }
    if (p->phrase->ActiveTimers() == 0) // nothing to play
        Stop(*p);
    return playback;
}

std::unique_ptr<TMidiEnsemble> Engine::NewLines(const score::Score& s)
{
    platform::ScriptedRandom unseeded;
    const platform::RandomService::Scope scope(unseeded);
    auto lines = std::make_unique<TMidiEnsemble>(nullptr);
    phrase::TakeScore(*lines, s);
    return lines;
}

std::shared_ptr<Playback> Engine::StartLines(std::unique_ptr<TMidiEnsemble> lines, int32_t output, int32_t semitones,
                                             int32_t tempo)
{
    auto playback = std::make_shared<Playback>();
    Playback* p = playback.get();
    p->output = output;
    p->lines = std::move(lines);
    Listed(playback);
    try {
        // Play makes a copy of each line, whose constructor would seed the
        // process's random source.
        platform::ScriptedRandom unseeded;
        const platform::RandomService::Scope scope(unseeded);
        p->lines->Play(semitones, tempo, 1, 127);
    } catch (...) {
        Stop(*p);
        throw;
    }
    if (!p->lines->Playing()) // nothing to play
        Stop(*p);
    return playback;
}

void Engine::Stop(Playback& playback)
{
    // Destroying the copy ends its playback: the sounding notes' note-offs
    // go out, then the output closes.
    playback.Release();
    playback.ended = true;
    std::erase_if(running_, [&](const std::shared_ptr<Playback>& p) { return p.get() == &playback; });
    changed_.notify_all();
}

void Engine::StopAll()
{
    while (!running_.empty())
        Stop(*running_.back());
}

void Engine::Check(Playback& playback)
{
    if (playback.ended || playback.Device() == platform::kNullMidiOut)
        return;
    if (std::string problem = platform::MidiOutProblem(playback.Device()); !problem.empty()) {
        playback.problem = std::move(problem);
        Stop(playback);
    }
}

void Engine::Reap()
{
    for (const auto& p : running_)
        if (p->ended)
            p->Release();
    std::erase_if(running_, [](const std::shared_ptr<Playback>& p) { return p->ended; });
}

void Engine::Shutdown()
{
    {
        const auto lock = Hold();
        StopAll();
        clock_.Disarm(reaper_);
    }
    clock_.Stop();
}

void Engine::BeforeFork() { clock_.Lock().lock(); }

void Engine::AfterForkInParent() { clock_.Lock().unlock(); }

void Engine::AfterForkInChild()
{
    for (const auto& p : running_) {
        p->ended = true;
        // The parent's, to the end.
        (void)p->phrase.release();
        (void)p->lines.release();
    }
    running_.clear();
    new (&changed_) std::condition_variable(); // a waiter of the parent's is not here
    clock_.ForgetAfterFork();
}

void Engine::Wait(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout)
{
    changed_.wait_for(lock, timeout);
}

} // namespace python
