#pragma once
// A search of every row (theory::SearchRows) off the window's thread: the
// rows it finds come to the window's thread in batches, the first as soon
// as it is found, the rest gathered while the window is busy; a new search
// ends the one before, whose rows then no longer come.

#include "theory/RowSearch.h"

#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

namespace app {

class SearchRun final : public QObject {
    Q_OBJECT

public:
    explicit SearchRun(QObject* parent = nullptr);
    // Ends every search and waits for their threads, which end at their next
    // row.
    ~SearchRun() override;

    // Starts a search (the query as CheckQuery passes it), ending the one
    // before. The first `keep` rows are handed on; all are counted.
    void Start(const theory::RowQuery& query, int64_t keep);
    // Ends the current search; nothing more of it comes.
    void Cancel();
    // A search runs whose rows may still come.
    bool Running() const { return current_ != nullptr; }
    // Threads of searches, the current one and those still ending.
    std::size_t Threads() const { return ending_.size(); }

signals:
    // Rows of the current search, in its order; `count` counts all it has
    // found so far, these included.
    void found(const std::vector<theory::PitchClassRow>& rows, int64_t count);
    // The current search has found all it will: `count` rows in all, or,
    // where it failed, `error` says why.
    void finished(int64_t count, const QString& error);

private:
    struct Job;
    // On the window's thread: what a search has gathered since the last time.
    void Drain(const std::shared_ptr<Job>& job);

    std::shared_ptr<Job> current_;
    // Searches still ending, joined as they do.
    std::vector<std::shared_ptr<Job>> ending_;
};

} // namespace app
