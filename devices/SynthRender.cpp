#include "devices/SynthRender.h"

#include "devices/SynthCore.h"

#include <algorithm>
#include <cmath>

namespace platform {

RenderedAudio RenderMessages(const std::vector<TimedMessage>& messages, Nanos length, const RenderOptions& options)
{
    RenderedAudio audio;
    if (!SoundfontReadable(options.soundfont)) {
        audio.problem = "No soundfont at " + options.soundfont + ": install the package fluid-soundfont-gm.";
        return audio;
    }
    detail::SynthCore core;
    if (!core.Create(options.sampleRate)) {
        audio.problem = "FluidSynth cannot start.";
        return audio;
    }
    if (!core.Load(options.soundfont)) {
        audio.problem = "The file " + options.soundfont + " is no SoundFont 2 file.";
        return audio;
    }

    std::vector<TimedMessage> ordered = messages;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TimedMessage& a, const TimedMessage& b) { return a.due < b.due; });
    const double framesPerNano = options.sampleRate / 1e9;
    const auto frameOf = [&](Nanos t) { return static_cast<int64_t>(std::ceil(double(t.count()) * framesPerNano)); };
    const int64_t total = std::max<int64_t>(0, static_cast<int64_t>(double(length.count()) * framesPerNano));
    audio.sampleRate = options.sampleRate;
    audio.left.resize(static_cast<std::size_t>(total));
    audio.right.resize(static_cast<std::size_t>(total));

    // FluidSynth keeps its place within its 64-frame blocks across calls, so
    // rendering up to a message's frame and then applying it puts it at the
    // next block boundary, wherever the calls cut the stream.
    int64_t made = 0;
    const auto renderTo = [&](int64_t frame) {
        const auto n = static_cast<int>(frame - made);
        core.Render(audio.left.data() + made, audio.right.data() + made, n);
        made = frame;
    };
    for (const TimedMessage& m : ordered) {
        const int64_t at = std::max<int64_t>(frameOf(m.due), 0);
        if (at >= total)
            break;
        std::array<TimedMessage, 2> play;
        const int n = core.Prepare(m, play);
        renderTo(at);
        for (int i = 0; i < n; ++i)
            core.Play(play[static_cast<std::size_t>(i)]);
    }
    renderTo(total);
    return audio;
}

} // namespace platform
