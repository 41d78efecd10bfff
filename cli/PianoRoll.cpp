#include "cli/PianoRoll.h"

#include "cli/Values.h"
#include "formats/PianoRoll.h"
#include "phrase/PianoRoll.h"
#include "platform/FileIO.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace cli {

bool IsPictureName(const std::string& name) { return HasExtension(name, ".svg") || HasExtension(name, ".png"); }

void DrawPianoRoll(const TMidiArray& phrase, const std::string& title, const std::string& name)
{
    const std::string svg = formats::PianoRollSvg(phrase::PianoRollOf(phrase), title);
    if (HasExtension(name, ".svg")) {
        platform::WriteFile(name, svg.data(), svg.size());
        return;
    }
    // The PNG is the same drawing, rendered.
    QSvgRenderer renderer(QByteArray::fromRawData(svg.data(), static_cast<qsizetype>(svg.size())));
    QImage image(renderer.defaultSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        renderer.render(&painter);
    }
    QBuffer bytes;
    bytes.open(QIODevice::WriteOnly);
    image.save(&bytes, "PNG");
    platform::WriteFile(name, bytes.data().constData(), static_cast<std::size_t>(bytes.data().size()));
}

} // namespace cli
