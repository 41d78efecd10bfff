#pragma once
// The workbench's search: the filters of rsd search as controls (all-
// interval, combinatoriality, a hexachord's class, derived, symmetric,
// begins with, and which rows count as one), every row searched off the
// window's thread as the filters change, the rows shown as they come with
// their count, and a click on one making it the row.

#include "app/RowSources.h"
#include "app/SearchRun.h"
#include "theory/RowSearch.h"

#include <QAbstractListModel>
#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace app {

// The rows found, named as the workbench names classes.
class FoundRows final : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void Clear();
    void Append(const std::vector<theory::PitchClassRow>& rows);
    void SetNaming(Naming naming);
    const theory::PitchClassRow& Row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    const std::vector<theory::PitchClassRow>& Rows() const { return rows_; }

private:
    std::vector<theory::PitchClassRow> rows_;
    Naming naming_ = Naming::Sharps;
};

class SearchPanel final : public QWidget {
    Q_OBJECT

public:
    // The most rows listed; more are counted.
    static constexpr int64_t kListed = 10000;

    explicit SearchPanel(QWidget* parent);

    // The query the controls make; nothing, with the reason shown, where
    // they make none (a "begins with" that is no list of classes).
    std::optional<theory::RowQuery> Query();
    // Searches for what the controls ask, ending the search before.
    void Search();
    bool Searching() const { return run_.Running(); }
    const SearchRun& Run() const { return run_; }
    void SetNaming(Naming naming);

    QCheckBox* AllInterval() const { return allInterval_; }
    QComboBox* Combinatorial() const { return combinatorial_; }
    QComboBox* Hexachord() const { return hexachord_; }
    QComboBox* Derived() const { return derived_; }
    QComboBox* Symmetric() const { return symmetric_; }
    QComboBox* Classes() const { return classes_; }
    QLineEdit* Begins() const { return begins_; }
    QLabel* Status() const { return status_; }
    QListView* Results() const { return results_; }
    const FoundRows& Found() const { return found_; }

signals:
    // A row of the results, clicked or chosen with the keyboard.
    void rowChosen(const theory::PitchClassRow& row);
    // The first rows of a search are on screen, or it found none.
    void firstShown();

private:
    void Arrived(const std::vector<theory::PitchClassRow>& rows, int64_t count);
    void Finished(int64_t count, const QString& error);
    void ShowCount(int64_t count, bool done);

    QCheckBox* allInterval_;
    QComboBox* combinatorial_;
    QComboBox* hexachord_;
    QComboBox* derived_;
    QComboBox* symmetric_;
    QComboBox* classes_;
    QLineEdit* begins_;
    QLabel* status_;
    QListView* results_;
    FoundRows found_;
    SearchRun run_;
    bool shown_ = false;
};

} // namespace app
