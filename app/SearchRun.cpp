#include "app/SearchRun.h"

#include <QMetaObject>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace app {

struct SearchRun::Job {
    std::atomic<bool> cancelled{false};
    int64_t keep = 0;
    std::mutex mutex;
    // Under the mutex: rows not yet handed on, how many were found, whether
    // a drain is on its way, and whether the search has ended.
    std::vector<theory::PitchClassRow> pending;
    int64_t count = 0;
    bool posted = false;
    bool done = false;
    QString error;
    std::thread thread;
};

namespace {

// Rows past the first `keep` are only counted; the count goes to the window
// this often even so.
constexpr int64_t kCountEvery = 1 << 16;

} // namespace

SearchRun::SearchRun(QObject* parent) : QObject(parent) {}

SearchRun::~SearchRun()
{
    Cancel();
    for (const auto& job : ending_)
        if (job->thread.joinable())
            job->thread.join();
}

void SearchRun::Start(const theory::RowQuery& query, int64_t keep)
{
    Cancel();
    auto job = std::make_shared<Job>();
    job->keep = keep;
    current_ = job;
    ending_.push_back(job);
    // Posted with the job by value: the queued call holds it, and one that
    // comes after this object is gone is dropped by Qt.
    const auto post = [this, job] { QMetaObject::invokeMethod(this, [this, job] { Drain(job); }, Qt::QueuedConnection); };
    job->thread = std::thread([job, query, post] {
        QString error;
        try {
            theory::SearchRows(query, [&](const theory::PitchClassRow& row) {
                const std::lock_guard lock(job->mutex);
                ++job->count;
                const bool kept = job->count <= job->keep;
                if (kept)
                    job->pending.push_back(row);
                if (!job->posted && (kept || job->count % kCountEvery == 0)) {
                    job->posted = true;
                    post();
                }
                return !job->cancelled.load(std::memory_order_relaxed);
            });
        } catch (const std::exception& e) {
            error = QString::fromStdString(e.what());
        }
        const std::lock_guard lock(job->mutex);
        job->done = true;
        job->error = error;
        if (!job->posted) {
            job->posted = true;
            post();
        }
    });
}

void SearchRun::Cancel()
{
    if (current_)
        current_->cancelled = true;
    current_.reset();
}

void SearchRun::Drain(const std::shared_ptr<Job>& job)
{
    std::vector<theory::PitchClassRow> rows;
    int64_t count = 0;
    bool done = false;
    QString error;
    {
        const std::lock_guard lock(job->mutex);
        rows.swap(job->pending);
        count = job->count;
        done = job->done;
        error = job->error;
        job->posted = false;
    }
    if (done) {
        // It has ended but for returning: this waits for nothing long.
        job->thread.join();
        ending_.erase(std::remove(ending_.begin(), ending_.end(), job), ending_.end());
    }
    if (job != current_)
        return; // a search ended before: its rows are not wanted
    if (!rows.empty() || !done)
        emit found(rows, count);
    if (done) {
        current_.reset();
        emit finished(count, error);
    }
}

} // namespace app
