#include "app/ScorePanel.h"

#include "formats/Files.h"
#include "app/WrappedLabel.h"
#include "platform/Prompts.h"
#include "platform/Quoting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace app {

SvgView::SvgView(QWidget* parent) : QWidget(parent), renderer_(new QSvgRenderer(this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

bool SvgView::Load(const QByteArray& svg)
{
    const bool ok = renderer_->load(svg);
    if (!ok)
        renderer_->load(QByteArray());
    updateGeometry();
    update();
    return ok;
}

void SvgView::Clear() { Load(QByteArray()); }

bool SvgView::Empty() const { return !renderer_->isValid() || renderer_->defaultSize().isEmpty(); }

int SvgView::heightForWidth(int width) const
{
    if (Empty())
        return 0;
    const QSize natural = renderer_->defaultSize();
    return width * natural.height() / natural.width();
}

QSize SvgView::sizeHint() const
{
    if (Empty())
        return {0, 0};
    // Twice LilyPond's own size: staff lines a projector shows.
    return renderer_->defaultSize() * 2;
}

void SvgView::paintEvent(QPaintEvent*)
{
    if (Empty())
        return;
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    const QSize natural = renderer_->defaultSize().scaled(size(), Qt::KeepAspectRatio);
    renderer_->render(&p, QRectF(QPointF(0, 0), natural));
}

ScorePanel::ScorePanel(QWidget* parent, EngravingLimits limits) : QWidget(parent), engraver_(this, limits)
{
    auto* layout = new QVBoxLayout(this);
    status_ = new WrappedLabel(this);
    status_->setObjectName("scoreStatus");
    layout->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    layout->addLayout(buttons);
    for (const formats::Format* format : formats::ScoreWriters()) {
        auto* save = new QPushButton(tr("Save as %1…").arg(QString::fromUtf8(format->name.data(),
                                                                            static_cast<qsizetype>(format->name.size()))),
                                     this);
        save->setAutoDefault(false);
        connect(save, &QPushButton::clicked, this, [this, format] { Save(*format); });
        buttons->addWidget(save);
        saves_.push_back(save);
    }
    buttons->addStretch(1);
    picture_ = new SvgView(this);
    layout->addWidget(picture_);
    layout->addStretch(1);

    connect(&engraver_, &Engraver::engraved, this, [this](const QByteArray& svg) {
        if (picture_->Load(svg))
            status_->setText(tr("%1, engraved by LilyPond.").arg(QString::fromStdString(score_->title)));
        else
            status_->setText(tr("LilyPond's picture of the score could not be read."));
        emit engravingDone();
    });
    connect(&engraver_, &Engraver::failed, this, [this](const QString& why) {
        picture_->Clear();
        status_->setText(why);
        emit engravingDone();
    });
    SetScore(std::nullopt, {});
}

void ScorePanel::SetScore(std::optional<score::Score> score, const formats::ScoreWriteOptions& options)
{
    score_ = std::move(score);
    options_ = options;
    for (QPushButton* save : saves_)
        save->setEnabled(score_.has_value());
    picture_->Clear();
    engraved_ = false;
    if (!score_) {
        status_->setText(tr("Play a form to see its score here; Ctrl-click a second to see the two together."));
        engraved_ = true;
        return;
    }
    if (isVisible())
        Engrave();
    else
        status_->setText(tr("%1: engraved when this tab is shown.").arg(QString::fromStdString(score_->title)));
}

void ScorePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!engraved_)
        Engrave();
}

void ScorePanel::Engrave()
{
    engraved_ = true;
    status_->setText(tr("%1: engraving…").arg(QString::fromStdString(score_->title)));
    // Untitled: the line above names it, and the music alone, its margins
    // narrow, fills the panel's width.
    score::Score untitled = *score_;
    untitled.title.clear();
    try {
        engraver_.Engrave(EngravingText(untitled, options_));
    } catch (const std::exception& e) {
        status_->setText(tr("The score could not be written: %1").arg(QString::fromStdString(e.what())));
        emit engravingDone();
    }
}

void ScorePanel::Save(const formats::Format& format)
{
    if (!score_)
        return;
    platform::FileDialogSetup setup;
    setup.filter = formats::DialogFilter(format);
    setup.defaultExtension = std::string(format.extensions.front());
    const auto chosen = platform::PromptService::Current().SaveFileName(setup);
    if (!chosen)
        return;
    try {
        formats::FileSink out(chosen->fileName);
        format.writeScore(*score_, options_, out);
        out.Commit();
        status_->setText(tr("%1 saved as %2 to %3.")
                             .arg(QString::fromStdString(score_->title),
                                  QString::fromUtf8(format.name.data(), static_cast<qsizetype>(format.name.size())),
                                  QString::fromStdString(platform::QuotedName(chosen->fileName))));
    } catch (const std::exception& e) {
        status_->setText(tr("Not saved: %1").arg(QString::fromStdString(e.what())));
    }
}

} // namespace app
