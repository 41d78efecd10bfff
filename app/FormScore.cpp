#include "app/FormScore.h"

#include "formats/Bytes.h"
#include "score/Quantize.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <thread>

namespace app {

score::Score ScoreOfForms(const std::vector<theory::FormLabel>& labels,
                          const std::vector<theory::PitchClassRow>& forms, const Rhythm& rhythm,
                          const TMidiArray& phrase)
{
    score::Score whole;
    score::QuantizeOptions options;
    if (!rhythm.phraseDurations || phrase.Slots() < theory::kPitchClasses)
        options.beat = 60000.0 / std::clamp(rhythm.bpm, kMinBpm, kMaxBpm); // each note a quarter
    for (std::size_t v = 0; v < std::min<std::size_t>({labels.size(), forms.size(), 2}); ++v) {
        const auto voice = static_cast<int32_t>(v);
        const FormPlayer::Notes notes = FormPlayer::NotesOf(forms[v], voice, rhythm, phrase);
        std::vector<score::TimedNote> line;
        for (std::size_t i = 0; i < notes.notes.size(); ++i)
            line.push_back({notes.notes[i], notes.durations[i], std::clamp(notes.velocities[i], 1, 127)});
        score::QuantizeReport report;
        score::Score one = score::Quantize(line, options, &report);
        options.beat = report.beat; // the second voice on the first's grid
        score::Part part = one.parts.front();
        part.name = theory::LabelText(labels[v]);
        part.channel = FormPlayer::ChannelOf(voice, phrase.Channel());
        part.program = phrase.Voice();
        if (v == 0) {
            whole = one;
            whole.parts.clear();
            whole.title = part.name;
        } else {
            whole.title += " and " + part.name;
            whole.end = std::max(whole.end, one.end);
        }
        whole.parts.push_back(part);
    }
    return whole;
}

std::string EngravingText(const score::Score& score, const formats::ScoreWriteOptions& options)
{
    formats::StringSink text;
    // No headers or footers, margins of a few millimetres, and the one
    // system stretched to the page's width (LilyPond leaves a lone system
    // short): the page is the music. A page narrower than A4 keeps twelve
    // notes' staves as tall as a cropped picture of them. The indent stays,
    // for the staves' names.
    text.bytes = "\\paper { paper-width = 150\\mm ragged-right = ##f top-margin = 1\\mm bottom-margin = 1\\mm "
                 "left-margin = 2\\mm right-margin = 2\\mm oddHeaderMarkup = ##f evenHeaderMarkup = ##f "
                 "oddFooterMarkup = ##f evenFooterMarkup = ##f }\n";
    formats::WriteLilyPondScore(score, options, text);
    return text.bytes;
}

// One run of EngraveSvg on a thread of its own, held by the application
// rather than by the Engraver that asked for it: it hands the result to
// that Engraver where it still is, then goes; the application's end waits
// for a run still under way.
class EngravingRun final : public QObject {
public:
    EngravingRun(Engraver* to, uint64_t generation, const EngravingLimits& limits, std::string text)
        : QObject(QCoreApplication::instance()), to_(to)
    {
        thread_ = std::thread([this, generation, limits, text = std::move(text)] {
            QByteArray svg;
            QString why;
            try {
                const std::string made = EngraveSvg(text, limits);
                svg = QByteArray(made.data(), static_cast<qsizetype>(made.size()));
            } catch (const EngravingStopped& e) {
                why = Engraver::tr("LilyPond was ended: %1, the most the workbench allows; save the score as "
                                   "LilyPond or MusicXML and engrave it elsewhere.")
                          .arg(QString::fromStdString(e.what()));
            } catch (const std::exception& e) {
                why = QString::fromStdString(e.what());
            }
            // This object goes only once the thread has ended (below, or
            // in its destructor), so it is there to post to.
            QMetaObject::invokeMethod(
                this, [this, generation, svg, why] { Delivered(generation, svg, why); }, Qt::QueuedConnection);
        });
    }
    ~EngravingRun() override
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    void Delivered(uint64_t generation, const QByteArray& svg, const QString& why)
    {
        thread_.join(); // it has posted this: it is ending
        if (to_)
            to_->Done(generation, svg, why);
        deleteLater();
    }

    QPointer<Engraver> to_;
    std::thread thread_;
};

Engraver::Engraver(QObject* parent, EngravingLimits limits) : QObject(parent), limits_(limits) {}

void Engraver::Engrave(const std::string& text)
{
    ++generation_;
    if (!CanEngrave()) {
        waiting_.reset(); // nor will what waits be engraved
        emit failed(tr("LilyPond engraves the score: Debian's package lilypond gives it."));
        return;
    }
    if (busy_) {
        waiting_ = text;
        return;
    }
    Start(text);
}

void Engraver::Start(std::string text)
{
    busy_ = true;
    new EngravingRun(this, generation_, limits_, std::move(text)); // the application's, until it is done
}

void Engraver::Done(uint64_t generation, const QByteArray& svg, const QString& why)
{
    busy_ = false;
    if (waiting_) {
        std::string next = std::move(*waiting_);
        waiting_.reset();
        Start(std::move(next));
        return;
    }
    if (generation != generation_)
        return;
    if (!svg.isEmpty())
        emit engraved(svg);
    else
        emit failed(why.isEmpty() ? tr("LilyPond made no picture of the score.") : why);
}

} // namespace app
