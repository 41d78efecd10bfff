#pragma once
// A label whose text wraps, and which remembers its height at each width:
// Qt's own lays its text out afresh at each asking, and a window's layouts
// ask hundreds of times while it first shows. Nor does it lay its text out
// to say what width it asks for: its text's on one line, forty characters'
// at most, and ten at least (the height always comes from the width given).

#include <QFont>
#include <QLabel>
#include <QString>

#include <map>

namespace app {

class WrappedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit WrappedLabel(QWidget* parent = nullptr, const QString& text = {});
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    // Forgets the heights of a text or font no longer shown.
    void Check() const;

    mutable QString text_;
    mutable QFont font_;
    mutable std::map<int, int> heights_;
};

} // namespace app
