/*
 * Estimates both size hints from font metrics and leaves the true wrapped height to QLabel.
 * heightForWidth keeps those heights by width. Check empties them once the text or font differs.
 */
#include "app/WrappedLabel.h"

#include <algorithm>

namespace app {

WrappedLabel::WrappedLabel(QWidget* parent, const QString& text) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
}

void WrappedLabel::Check() const
{
    // Nothing here hooks setText or setFont, so a change is noticed at the next lookup.
    if (text() != text_ || font() != font_) {
        text_ = text();
        font_ = font();
        heights_.clear();
    }
}

QSize WrappedLabel::sizeHint() const
{
    const QFontMetrics m = fontMetrics();
    const QMargins around = contentsMargins();
    const int extra = around.left() + around.right() + 2 * margin();
    const int line = m.horizontalAdvance(text());
    // At least 1: text that isn't empty can still measure 0, and the division below needs a
    // divisor.
    const int width = std::max(std::min(line, 40 * m.averageCharWidth()), 1);
    // Rounds up: 700 pixels at width 320 give (700 + 319) / 320 = 3 lines.
    const int lines = text().isEmpty() ? 0 : (line + width - 1) / width;
    return {width + extra, lines * m.lineSpacing() + around.top() + around.bottom() + 2 * margin()};
}

QSize WrappedLabel::minimumSizeHint() const
{
    const QFontMetrics m = fontMetrics();
    const QMargins around = contentsMargins();
    const int width = std::min(m.horizontalAdvance(text()), 10 * m.averageCharWidth());
    return {width + around.left() + around.right() + 2 * margin(),
            (text().isEmpty() ? 0 : m.lineSpacing()) + around.top() + around.bottom() + 2 * margin()};
}

int WrappedLabel::heightForWidth(int width) const
{
    // Comes before the find, since clearing the map would invalidate the iterator.
    Check();
    const auto known = heights_.find(width);
    if (known != heights_.end())
        return known->second;
    const int height = QLabel::heightForWidth(width);
    heights_.emplace(width, height);
    return height;
}

} // namespace app
