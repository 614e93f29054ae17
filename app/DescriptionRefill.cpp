// The description list refill. A full refill reads the descriptions of the table in one pass on
// worker threads, puts them in the list's order there (starting from the description index's
// order when the index is known to be in step) and hands the list all its items at once, while
// the message loop goes on with its turns. After a refill that saw the table whole, the next one
// applies the changes this process made since, when nothing else wrote the table meanwhile: what
// the list holds after it is what a full refill would give.
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include <QScopeGuard>

#include "Ruvar1.h"
#include "platform/core/Error.h"
#include "platform/ui/Application.h"
#include "store/EntryTable.h"

namespace {

// The reading and sorting of one full refill, on a thread of its own. A refill that a later one
// supersedes lets it run out alone.
struct RefillJob {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool sorted = false;
    std::vector<QString> items;
    std::vector<QString> previous;  // what the list held before
    std::exception_ptr failure;

    void run(const data::ColumnReader& reader) {
        try {
            // The list's last items go before the new ones are made: never both at once.
            std::vector<QString>().swap(previous);
            if (reader.read(items) != data::ColumnReader::Order::Listed)
                ui::ListModel::sortItems(items);
            sorted = true;
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> g(lock);
        done = true;
        finished.notify_all();
    }
    // Whether the job is done, waiting up to ms for it.
    bool waitFor(int ms) {
        std::unique_lock<std::mutex> g(lock);
        return finished.wait_for(g, std::chrono::milliseconds(ms), [this] { return done; });
    }
};

}  // namespace

bool TRuvaForm::applyOwnChanges() {
    if (!m_listMark)
        return false;
    const db::JournalMark mark = *m_listMark;
    m_listMark.reset();
    const auto changes = VelloInitTable.textChangesSince(mark, store::kDescriptionField);
    if (!changes)
        return false;
    for (const data::TextChange& c : *changes) {
        // The list held what the table held at the mark, so every text a change took away is
        // there; should one not be, the list is read afresh.
        if (c.before && !DescriptionList->removeOne(*c.before))
            return false;
        if (c.after)
            DescriptionList->add(*c.after);
    }
    DescriptionList->setItemIndex(-1);
    m_listMark = VelloInitTable.changeMark();
    return true;
}

void TRuvaForm::RefillDescriptionList() {
    std::vector<QString> items;
    bool replace = false;  // whether the list takes items at the end
    bool itemsSorted = false;
    bool superseded = false;
    // The list comes back usable however the refill ends, holding what was read.
    auto finish = [&] {
        if (superseded)
            return;  // a later refill owns the list now
        try {
            VelloInitTable.Close();
        } catch (...) {
            // The read-only table holds nothing to store, and the list is filled either way; a
            // failure already under way is the one to report.
        }
        const auto enable = qScopeGuard([this] { DescriptionList->setEnabled(true); });
        if (replace)
            DescriptionList->setItems(std::move(items), itemsSorted);
    };
    // Quick find runs on each change of its box; a text typed while the list was being filled
    // was looked for in the list as it stood, so it is looked for again once the list is full.
    const QString typedBefore = QuickFindBox->text();
    try {
        ui::Application::ProcessMessages();
        const int generation = ++m_refillGeneration;
        try {
            DescriptionList->setEnabled(false);
            // The list sorts itself, so the table is read in natural order: the quickest walk.
            VelloInitTable.Close();
            VelloInitTable.setIndexName(QString());
            VelloInitTable.Open();
            if (!applyOwnChanges()) {
                m_listMark.reset();
                std::vector<QString> previous = DescriptionList->takeItems();
                replace = true;
                const db::JournalMark mark = VelloInitTable.changeMark();
                const auto reader =
                    std::make_shared<const data::ColumnReader>(VelloInitTable.columnReader(
                        store::kDescriptionField, store::kDescriptionIndex));
                auto job = std::make_shared<RefillJob>();
                job->previous = std::move(previous);
                try {
                    std::thread([job, reader] { job->run(*reader); }).detach();
                } catch (const std::system_error&) {
                    job->run(*reader);  // no thread to be had: read here
                }
                // The message loop has its turns while the job runs; every other command of the
                // window stays available meanwhile.
                do {
                    ui::Application::ProcessMessages();
                    if (generation != m_refillGeneration) {
                        superseded = true;
                        return;
                    }
                    if (!VelloInitTable.Active())
                        throw plat::DatabaseError(
                            "Cannot perform this operation on a closed dataset");
                } while (!job->waitFor(refillSliceMs));
                items = std::move(job->items);
                itemsSorted = job->sorted;
                if (job->failure)
                    std::rethrow_exception(job->failure);
                // Only a table that nothing wrote while it was read is one the list can follow.
                const auto since = VelloInitTable.textChangesSince(mark, store::kDescriptionField);
                if (since && since->empty() && reader->stamp() == mark.stamp)
                    m_listMark = mark;
            }
        } catch (...) {
            finish();
            throw;
        }
        finish();
        if (replace && !superseded && QuickFindBox->text() != typedBefore)
            runGuarded([this] { QuickFindBoxChange(); });
        ui::Application::ProcessMessages();
    } catch (const std::bad_alloc&) {
        // Out of memory anywhere on the way: what was read stays listed, and the list usable.
        try {
            if (!superseded)
                DescriptionList->setEnabled(true);
        } catch (...) {
            // Short of memory even for that: the message below is what the user needs to see.
        }
        throw plat::Error(
            "There is not enough memory to list every description: the list holds the " +
            std::to_string(DescriptionList->count()) + " that fitted.");
    }
}
