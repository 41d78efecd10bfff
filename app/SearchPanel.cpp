#include "app/SearchPanel.h"

#include "app/WrappedLabel.h"
#include "theory/PitchNames.h"
#include "theory/SetClasses.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {
namespace {

// "6-Z17 [0,1,2,4,7,8]".
QString ClassEntry(const theory::SetClass& c)
{
    std::string prime;
    for (const int32_t pc : c.primeForm)
        prime += (prime.empty() ? "" : ",") + theory::PitchClassNumber(pc);
    return QString::fromStdString(std::string(c.name) + " [" + prime + "]");
}

// Each class of these sizes, by its place in AllSetClasses().
void AddClasses(QComboBox* box, std::initializer_list<int32_t> sizes)
{
    for (const int32_t size : sizes)
        for (const theory::SetClass& c : theory::AllSetClasses())
            if (c.cardinality == size)
                box->addItem(ClassEntry(c), c.index);
}

const theory::SetClass* ChosenClass(const QComboBox* box)
{
    const QVariant index = box->currentData();
    if (!index.isValid())
        return nullptr;
    return &theory::AllSetClasses()[static_cast<std::size_t>(index.toInt())];
}

} // namespace

int FoundRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant FoundRows::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || static_cast<std::size_t>(index.row()) >= rows_.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QString::fromStdString(RowText(rows_[static_cast<std::size_t>(index.row())], naming_));
    return {};
}

void FoundRows::Clear()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void FoundRows::Append(const std::vector<theory::PitchClassRow>& rows)
{
    if (rows.empty())
        return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.end(), rows.begin(), rows.end());
    endInsertRows();
}

void FoundRows::SetNaming(Naming naming)
{
    naming_ = naming;
    if (!rows_.empty())
        emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1), {Qt::DisplayRole});
}

SearchPanel::SearchPanel(QWidget* parent) : QWidget(parent), found_(this), run_(this)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* intro = new WrappedLabel(this, tr("Find rows: every one of the 479,001,600 is looked through for what is "
                                            "asked."));
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    layout->addLayout(form);

    allInterval_ = new QCheckBox(tr("All-&interval"), this);
    allInterval_->setToolTip(tr("Each interval 1 to 11 once between neighbours"));
    form->addRow(allInterval_);
    combinatorial_ = new QComboBox(this);
    combinatorial_->addItem(tr("no matter"), static_cast<int>(theory::Combinatoriality::Any));
    combinatorial_->addItem(tr("semi-combinatorial"), static_cast<int>(theory::Combinatoriality::Semi));
    combinatorial_->addItem(tr("all-combinatorial"), static_cast<int>(theory::Combinatoriality::All));
    form->addRow(tr("Combinatorial:"), combinatorial_);
    hexachord_ = new QComboBox(this);
    hexachord_->addItem(tr("any"));
    AddClasses(hexachord_, {6});
    form->addRow(tr("A he&xachord of:"), hexachord_);
    derived_ = new QComboBox(this);
    derived_->addItem(tr("no matter"));
    AddClasses(derived_, {3, 4});
    form->addRow(tr("&Derived from:"), derived_);
    symmetric_ = new QComboBox(this);
    symmetric_->addItem(tr("no matter"));
    symmetric_->addItem(tr("its own retrograde, transposed (R)"));
    symmetric_->addItem(tr("its own retrograde inversion (RI)"));
    form->addRow(tr("S&ymmetric:"), symmetric_);
    begins_ = new QLineEdit(this);
    begins_->setPlaceholderText(tr("classes, as \"0 1 4\" or \"C Db E\""));
    form->addRow(tr("&Begins with:"), begins_);
    classes_ = new QComboBox(this);
    classes_->addItem(tr("one of each class under T"), static_cast<int>(theory::RowClasses::T));
    classes_->addItem(tr("one of each under T and I"), static_cast<int>(theory::RowClasses::TI));
    classes_->addItem(tr("one of each under T, I, R and RI"), static_cast<int>(theory::RowClasses::TRI));
    classes_->addItem(tr("one of each under T, I, R, RI, M5 and M7"), static_cast<int>(theory::RowClasses::TRIM));
    classes_->setCurrentIndex(2);
    // Narrower than their longest entries where the panel is.
    for (QComboBox* box : {combinatorial_, hexachord_, derived_, symmetric_, classes_}) {
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(12);
    }
    form->addRow(tr("Ro&ws:"), classes_);

    auto* search = new QPushButton(tr("Search"), this);
    search->setAutoDefault(false);
    layout->addWidget(search, 0, Qt::AlignLeft);
    status_ = new WrappedLabel(this);
    status_->setObjectName("searchStatus");
    layout->addWidget(status_);
    results_ = new QListView(this);
    results_->setModel(&found_);
    results_->setUniformItemSizes(true);
    results_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    results_->setToolTip(tr("Click a row to make it the workbench's"));
    layout->addWidget(results_, 1);

    connect(search, &QPushButton::clicked, this, &SearchPanel::Search);
    // Each change searches afresh; the search before ends.
    connect(allInterval_, &QCheckBox::toggled, this, &SearchPanel::Search);
    for (QComboBox* box : {combinatorial_, hexachord_, derived_, symmetric_, classes_})
        connect(box, &QComboBox::currentIndexChanged, this, &SearchPanel::Search);
    connect(begins_, &QLineEdit::textEdited, this, &SearchPanel::Search);
    connect(&run_, &SearchRun::found, this, &SearchPanel::Arrived);
    connect(&run_, &SearchRun::finished, this, &SearchPanel::Finished);
    const auto choose = [this](const QModelIndex& index) {
        if (index.isValid())
            emit rowChosen(found_.Row(index.row()));
    };
    connect(results_, &QListView::clicked, this, choose);
    connect(results_, &QListView::activated, this, choose);
    status_->setText(tr("Choose what to find; the rows come as they are found."));
}

std::optional<theory::RowQuery> SearchPanel::Query()
{
    theory::RowQuery q;
    q.classes = static_cast<theory::RowClasses>(classes_->currentData().toInt());
    q.allInterval = allInterval_->isChecked();
    q.combinatorial = static_cast<theory::Combinatoriality>(combinatorial_->currentData().toInt());
    if (const theory::SetClass* c = ChosenClass(hexachord_))
        q.hexachords.push_back(*c);
    if (const theory::SetClass* c = ChosenClass(derived_))
        q.derivedFrom = *c;
    q.invariantR = symmetric_->currentIndex() == 1;
    q.invariantRI = symmetric_->currentIndex() == 2;
    const std::string begins = begins_->text().trimmed().toStdString();
    try {
        if (!begins.empty())
            q.begins = theory::ReadClasses(begins).classes;
        theory::CheckQuery(q);
    } catch (const std::invalid_argument& e) {
        status_->setText(tr("Begins with: %1.").arg(QString::fromStdString(e.what())));
        return std::nullopt;
    }
    return q;
}

void SearchPanel::Search()
{
    const std::optional<theory::RowQuery> query = Query();
    run_.Cancel();
    found_.Clear();
    shown_ = false;
    if (!query)
        return;
    status_->setText(tr("Searching…"));
    run_.Start(*query, kListed);
}

void SearchPanel::SetNaming(Naming naming) { found_.SetNaming(naming); }

void SearchPanel::Arrived(const std::vector<theory::PitchClassRow>& rows, int64_t count)
{
    found_.Append(rows);
    ShowCount(count, false);
    if (!shown_ && !rows.empty()) {
        shown_ = true;
        results_->repaint(); // on screen now, not at the loop's next turn
        emit firstShown();
    }
}

void SearchPanel::Finished(int64_t count, const QString& error)
{
    if (!error.isEmpty()) {
        status_->setText(tr("The search failed: %1").arg(error));
        return;
    }
    ShowCount(count, true);
    if (!shown_) {
        shown_ = true;
        emit firstShown();
    }
}

void SearchPanel::ShowCount(int64_t count, bool done)
{
    const QString n = QLocale().toString(static_cast<qlonglong>(count));
    QString text = !done       ? tr("%1 rows found so far…").arg(n)
                   : count == 1 ? tr("1 row found.")
                                : tr("%1 rows found.").arg(n);
    if (count > kListed)
        text += " " + tr("The first %1 are listed.").arg(QLocale().toString(static_cast<qlonglong>(kListed)));
    if (done && count > 0)
        text += " " + tr("Click one to make it the row.");
    status_->setText(text);
}

} // namespace app
