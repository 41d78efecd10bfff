#include "app/AnalysisView.h"

#include "app/WrappedLabel.h"

#include <QLabel>
#include <QVBoxLayout>

namespace app {

FactView::FactView(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setFocusPolicy(Qt::TabFocus);
    auto* layout = new QVBoxLayout(this);
    const auto label = [&] {
        auto* l = new WrappedLabel(this);
        layout->addWidget(l);
        return l;
    };
    title_ = new QLabel(this); // a few words, on one line
    title_->setTextFormat(Qt::PlainText);
    layout->addWidget(title_);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    value_ = label();
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    explanation_ = label();
}

void FactView::Show(const RowFact& fact)
{
    fact_ = fact;
    setObjectName(QString::fromStdString(fact.key));
    title_->setText(QString::fromStdString(fact.title));
    value_->setText(QString::fromStdString(fact.value));
    explanation_->setText(QString::fromStdString(fact.explanation));
}

void FactView::Point(bool on)
{
    setFrameShadow(on ? QFrame::Sunken : QFrame::Plain);
    setBackgroundRole(on ? QPalette::AlternateBase : QPalette::Window);
    setAutoFillBackground(on);
    emit pointed(on ? fact_.marks : MatrixMarks{});
}

void FactView::enterEvent(QEnterEvent* event)
{
    Point(true);
    QFrame::enterEvent(event);
}

void FactView::leaveEvent(QEvent* event)
{
    Point(hasFocus());
    QFrame::leaveEvent(event);
}

void FactView::focusInEvent(QFocusEvent* event)
{
    Point(true);
    QFrame::focusInEvent(event);
}

void FactView::focusOutEvent(QFocusEvent* event)
{
    Point(underMouse());
    QFrame::focusOutEvent(event);
}

AnalysisView::AnalysisView(QWidget* parent) : QWidget(parent), layout_(new QVBoxLayout(this))
{
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->addStretch(1);
}

void AnalysisView::Show(const std::vector<RowFact>& facts)
{
    while (views_.size() < facts.size()) {
        auto* view = new FactView(this);
        connect(view, &FactView::pointed, this, &AnalysisView::pointed);
        layout_->insertWidget(static_cast<int>(views_.size()), view);
        views_.push_back(view);
    }
    for (std::size_t i = 0; i < facts.size(); ++i)
        views_[i]->Show(facts[i]);
    // A fact still pointed at marks what it says of the new row.
    for (FactView* view : views_)
        if (view->underMouse() || view->hasFocus())
            emit pointed(view->Fact().marks);
}

FactView* AnalysisView::Fact(const std::string& key) const
{
    for (FactView* view : views_)
        if (view->Fact().key == key)
            return view;
    return nullptr;
}

} // namespace app
