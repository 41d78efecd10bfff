#pragma once
// What the module runs the component on: a clock with a thread of its own,
// the system's MIDI outputs, and the playbacks under way.
//
// Python calls in from any of its threads, and playbacks tick on the
// clock's thread (platform::ThreadClock), while the component is used from
// one thread at a time. So every use of the component, from every thread,
// holds the engine's lock (Engine::Hold), which the clock holds while it
// rings. The clock's thread never takes the GIL. A call that lets go of the
// GIL for long work takes the lock after letting go and lets go of the lock
// before it takes the GIL back, so that the two locks never wait on each
// other.

#include "phrase/TSmallMorvaneClasses.h"
#include "platform/ThreadClock.h"
#include "score/Score.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace python {

// One playback: a copy of a phrase, or the lines of a score, playing on
// one output.
struct Playback {
    int32_t output = 0;
    // What plays, one of the two; both null once the playback is over and
    // its output closed.
    std::unique_ptr<TMidiArray> phrase;
    std::unique_ptr<TMidiEnsemble> lines;
    bool ended = false;
    // The slot whose note started last, from 0, and its line (0 for a
    // phrase); -1 before the first.
    int64_t slot = -1;
    int32_t line = -1;
    // Why the output could not sound, or what it lost; empty when all was
    // well.
    std::string problem;

    platform::MidiOutHandle Device() const
    {
        return phrase ? phrase->DeviceHandle : lines ? lines->DeviceHandle : platform::kNullMidiOut;
    }
    // Ends what plays (its sounding notes turned off) and closes its output.
    void Release()
    {
        phrase.reset();
        lines.reset();
    }
};

class Engine {
public:
    // The one engine, made at import; it puts its clock and the system's
    // MIDI outputs in use for the whole process.
    static Engine& Get();

    std::unique_lock<std::mutex> Hold() { return std::unique_lock(clock_.Lock()); }

    // A new component, with the lock held. Its constructor would seed the
    // process's random source from the clock; here it seeds a source of its
    // own, so that a seed given once holds across the phrases made after it.
    std::unique_ptr<TMidiArray> NewPhrase();

    // Starts `phrase` (a copy the playback owns, its output opened) playing
    // with Play's arguments, with the lock held. The playback ends by
    // itself, or by Stop; once it has ended its output is closed from the
    // clock's thread.
    std::shared_ptr<Playback> Start(std::unique_ptr<TMidiArray> phrase, int32_t output, int32_t semitones,
                                    int32_t tempo);
    // Every part and voice of `s` as the lines they sound (phrase::TakeScore),
    // with the lock held; made, as NewPhrase's are, without touching the
    // process's random source.
    std::unique_ptr<TMidiEnsemble> NewLines(const score::Score& s);
    // As Start, for lines (their device opened) played together.
    std::shared_ptr<Playback> StartLines(std::unique_ptr<TMidiEnsemble> lines, int32_t output, int32_t semitones,
                                         int32_t tempo);
    // Ends it now, with the lock held: its sounding note turned off, its
    // output closed. Nothing for one that has ended.
    void Stop(Playback& playback);
    void StopAll();
    // Checks the output of a playback under way, with the lock held: one
    // that cannot sound is stopped, its problem kept.
    void Check(Playback& playback);
    int32_t Running() const { return static_cast<int32_t>(running_.size()); }

    // Ends every playback and the clock's thread, for the interpreter's
    // exit; with the lock not held.
    void Shutdown();

    // Around os.fork(), so that the child finds the engine whole: the lock
    // is held across the fork (no ring is under way), and the child forgets
    // the parent's playbacks (their outputs are the parent's) and its
    // clock's thread, and can play on its own.
    void BeforeFork();
    void AfterForkInParent();
    void AfterForkInChild();

    // Waits with the lock held (the lock is let go meanwhile) until a ring
    // notifies, or `timeout` has passed.
    void Wait(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds timeout);

private:
    Engine();
    // Lists the playback and watches its notes and its end, once it holds
    // what plays.
    void Listed(const std::shared_ptr<Playback>& playback);
    // Closes the outputs of the playbacks that ended; rung on the clock's
    // next turn after one ends, never from inside its own handler.
    void Reap();
    struct Reaper final : platform::Alarm {
        Engine* engine = nullptr;
        void Ring() override { engine->Reap(); }
    };

    platform::ThreadClock clock_;
    std::condition_variable changed_;
    Reaper reaper_;
    std::vector<std::shared_ptr<Playback>> running_;
};

} // namespace python
