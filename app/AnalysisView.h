#pragma once
// The workbench's analysis: each fact of the row with its line of
// explanation. Pointing at a fact (the mouse over it, or the keyboard's
// focus on it) marks where it lives in the matrix.

#include "app/RowFacts.h"

#include <QFrame>
#include <QWidget>

#include <vector>

class QLabel;
class QVBoxLayout;

namespace app {

class FactView final : public QFrame {
    Q_OBJECT

public:
    explicit FactView(QWidget* parent);
    void Show(const RowFact& fact);
    const RowFact& Fact() const { return fact_; }
    QLabel* Value() const { return value_; }
    QLabel* Explanation() const { return explanation_; }

signals:
    // What to mark: the fact's marks, or none when it is no longer pointed at.
    void pointed(const app::MatrixMarks& marks);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Point(bool on);

    RowFact fact_;
    QLabel* title_;
    QLabel* value_;
    QLabel* explanation_;
};

class AnalysisView final : public QWidget {
    Q_OBJECT

public:
    explicit AnalysisView(QWidget* parent);
    void Show(const std::vector<RowFact>& facts);
    // The fact of that key ("combinatorial"), or null.
    FactView* Fact(const std::string& key) const;
    const std::vector<FactView*>& Facts() const { return views_; }

signals:
    void pointed(const app::MatrixMarks& marks);

private:
    QVBoxLayout* layout_;
    std::vector<FactView*> views_;
};

} // namespace app
