#include "formats/Engraving.h"

#include "formats/Formats.h"
#include "platform/FileIO.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <mutex>

namespace formats {
namespace {

QString Engraver() { return QStandardPaths::findExecutable("lilypond"); }

// LilyPond's option for the kind; it gives its file the kind's extension.
const char* Option(EngravedKind kind)
{
    switch (kind) {
    case EngravedKind::Png: return "--png";
    case EngravedKind::Svg: return "--svg";
    case EngravedKind::Pdf: return "--pdf";
    }
    return "--pdf";
}

// The notes and rests of a score, counted as its MusicXML is written: one
// <note> element each (a tied note as many as it has pieces), whichever
// writer lays them out.
class NoteCount final : public ByteSink {
public:
    void Write(const void* data, std::size_t size) override
    {
        const auto* bytes = static_cast<const char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            const char c = bytes[i];
            if (matched_ == kOpen.size()) {
                notes += c == '>' || c == ' ';
                matched_ = 0;
            }
            matched_ = c == kOpen[matched_] ? matched_ + 1 : c == kOpen[0] ? 1 : 0;
        }
    }
    int64_t notes = 0;

private:
    static constexpr std::string_view kOpen = "<note";
    std::size_t matched_ = 0;
};

} // namespace

EScoreTooLarge::EScoreTooLarge(int64_t has, std::string what, int64_t most)
    : std::runtime_error("The score has " + std::to_string(has) + " " + what + ", and " + std::to_string(most) +
                         " are engraved at most"),
      has(has), most(most), what(std::move(what))
{
}

void CheckEngravable(const PhraseView& phrase, const NotationOptions& options)
{
    const NotationSummary layout = LayOutNotation(phrase, options);
    if (layout.bars > kEngravedBars)
        throw EScoreTooLarge(layout.bars, "bars", kEngravedBars);
    // Counted only within the bars, where a staff's bar holds 16 at most.
    NoteCount count;
    WriteMusicXml(phrase, options, count);
    if (count.notes > kEngravedNotes)
        throw EScoreTooLarge(count.notes, "notes and rests", kEngravedNotes);
}

std::optional<EngravedKind> EngravedKindOfName(std::string_view name)
{
    if (HasExtension(name, ".png"))
        return EngravedKind::Png;
    if (HasExtension(name, ".svg"))
        return EngravedKind::Svg;
    if (HasExtension(name, ".pdf"))
        return EngravedKind::Pdf;
    return std::nullopt;
}

bool CanEngrave() { return !Engraver().isEmpty(); }

std::string EngraveLilyPond(std::string_view document, EngravedKind kind, const platform::EngravingLimits& limits)
{
    const QString lilypond = Engraver();
    if (lilypond.isEmpty())
        throw std::runtime_error("Engraving needs lilypond, which Debian's package lilypond provides.");
    // The run's folder and signals are the process's: a second caller, on
    // another thread, waits its turn.
    static std::mutex one;
    const std::lock_guard turn(one);
    platform::Engraving engraving;
    const std::string base = engraving.Folder() + "/score";
    // One page as long as the music, so that a picture is one file.
    const std::string text = "\\paper { page-breaking = #ly:one-page-breaking }\n" + std::string(document);
    platform::WriteFile(base + ".ly", text.data(), text.size());
    const platform::Engraving::Result engraved =
        engraving.Run(QFile::encodeName(lilypond).toStdString(),
                      {Option(kind), "-dno-point-and-click", "-dresolution=110", "-o", base, base + ".ly"}, limits);
    if (engraved.status != 0) {
        const QString said = QString::fromLocal8Bit(engraved.output).trimmed();
        throw std::runtime_error("lilypond could not engrave the score: " + said.section('\n', -1).toStdString());
    }
    const std::vector<unsigned char> made = platform::FileReader(base + "." + (Option(kind) + 2)).ReadAll();
    return std::string(made.begin(), made.end());
}

} // namespace formats
