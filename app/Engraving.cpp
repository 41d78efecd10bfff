#include "app/Engraving.h"

#include "platform/FileIO.h"

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <mutex>
#include <stdexcept>
#include <vector>

namespace app {
namespace {

QString Engraver() { return QStandardPaths::findExecutable("lilypond"); }

} // namespace

bool CanEngrave() { return !Engraver().isEmpty(); }

std::string EngraveSvg(std::string_view document, const EngravingLimits& limits)
{
    // The run's folder and signals are the process's: one at a time.
    static std::mutex one;
    const std::lock_guard lock(one);
    const QString lilypond = Engraver();
    if (lilypond.isEmpty())
        throw std::runtime_error("Engraving needs lilypond, which Debian's package lilypond provides.");
    cli::Engraving engraving;
    const std::string base = engraving.Folder() + "/score";
    // One page as long as the music, so that the picture is one file.
    const std::string text = "\\paper { page-breaking = #ly:one-page-breaking }\n" + std::string(document);
    platform::WriteFile(base + ".ly", text.data(), text.size());
    const cli::Engraving::Result engraved =
        engraving.Run(QFile::encodeName(lilypond).toStdString(),
                      {"--svg", "-dno-point-and-click", "-o", base, base + ".ly"}, limits);
    if (engraved.status != 0) {
        const QString said = QString::fromLocal8Bit(engraved.output).trimmed();
        throw std::runtime_error("lilypond could not engrave the score: " + said.section('\n', -1).toStdString());
    }
    const std::vector<unsigned char> made = platform::FileReader(base + ".svg").ReadAll();
    return std::string(made.begin(), made.end());
}

} // namespace app
