// Reading one field of every record in one pass over the table file, put in a sorted list's order
// from an index's key order when the index is known to be in step.
#include <algorithm>
#include <exception>
#include <optional>
#include <thread>

#include <QHashFunctions>
#include <QScopeGuard>

#include "FieldText.h"
#include "Table.h"
#include "platform/core/ListOrder.h"
#include "platform/core/NearlySorted.h"
#include "platform/core/ParallelSort.h"
#include "platform/dbase/RecordRuns.h"
#include "platform/dbase/TableFile.h"
#include "platform/dbase/TagOrder.h"

namespace data {

ColumnReader Table::columnReader(const QString& field, const QString& orderIndex) {
    requireActive();
    const Field& f = FieldByName(field);
    const db::FieldDef& def = m_file->header().fields[static_cast<std::size_t>(f.m_index)];
    if (def.isBlob())
        throw plat::DatabaseError("Field '" + field.toStdString() + "' is not a text field");
    std::shared_ptr<const db::TagOrder> order;
    if (!orderIndex.isEmpty()) {
        const int tag = m_file->findTag(orderIndex.toStdString());
        // The tag's keys are the field's bytes, so that its order is an order of these texts.
        if (tag >= 0 && m_file->header().fieldIndex(m_file->tagInfo(tag).expression) == f.m_index)
            order = m_file->tagOrder(tag);
    }
    auto runs = m_file->recordRuns();
    if (order && order->recordCount() != runs->count())
        order.reset();
    return ColumnReader(std::move(runs), f.m_index, std::move(order));
}

ColumnReader::ColumnReader(std::shared_ptr<const db::RecordRuns> runs, int field,
                           std::shared_ptr<const db::TagOrder> order)
    : m_runs(std::move(runs)), m_field(field), m_order(std::move(order)) {}

namespace {

// Where a read of the records ended: the records up to end were read; failure, if any, is why
// it stopped there.
struct ReadEnd {
    std::uint32_t end = 0;
    std::exception_ptr failure;
};

std::size_t shareCount(std::uint32_t count) {
    return std::min(plat::workerCount(), std::max<std::size_t>(1, count / 20000));
}

// Calls each(share, r, raw) with the bytes of every record r (from 0) in long runs on shares
// threads, share telling which thread's part r is in.
template <class Each>
ReadEnd forEachRecord(const db::RecordRuns& runs, std::size_t shares, const Each& each) {
    const std::uint32_t count = runs.count();
    const std::size_t length = runs.header().recordLength;
    // About a megabyte a read: long enough for the disk, short enough for the caches.
    const auto perRun = static_cast<std::uint32_t>(std::max<std::size_t>(1, (1u << 20) / length));
    struct Share {
        std::uint32_t lo = 0, hi = 0, done = 0;  // records lo+1..hi; those below done were read
        std::exception_ptr failure;
    };
    std::vector<Share> part(shares);
    auto work = [&](std::size_t p) {
        Share& s = part[p];
        try {
            std::string buffer;
            for (std::uint32_t r = s.lo; r < s.hi;) {
                const std::uint32_t n = std::min(perRun, s.hi - r);
                const std::uint32_t got = runs.read(r + 1, n, buffer);
                for (std::uint32_t i = 0; i < got; ++i)
                    each(p, r + i,
                         std::string_view(buffer.data() + std::size_t(i) * length, length));
                r += got;
                s.done = r;
                if (got < n) {
                    s.hi = r;  // the file ends early: its last records are not there
                    break;
                }
            }
        } catch (...) {
            s.failure = std::current_exception();
        }
    };
    for (std::size_t i = 0; i < shares; ++i) {
        part[i].lo = part[i].done = static_cast<std::uint32_t>(count * i / shares);
        part[i].hi = static_cast<std::uint32_t>(count * (i + 1) / shares);
    }
    {
        std::vector<std::thread> workers;
        workers.reserve(shares - 1);
        try {
            for (std::size_t i = 1; i < shares; ++i) workers.emplace_back([&, i] { work(i); });
        } catch (...) {
            for (std::size_t i = workers.size() + 1; i < shares; ++i)
                part[i].failure = std::current_exception();
        }
        work(0);
        for (auto& w : workers) w.join();
    }
    ReadEnd end{count, nullptr};
    for (const Share& s : part) {
        if (s.failure || s.done < s.hi) {
            end = ReadEnd{s.done, s.failure};
            break;
        }
    }
    return end;
}

bool deleted(std::string_view raw) {
    return raw[0] == '*';
}

// What stands for one record's field in the comparison of the index with the table: its record
// number and bytes, hashed. The sums of both sides over the live records agree when the index
// holds every live record with the bytes the record holds.
std::uint64_t entryHash(std::uint32_t recno, std::string_view bytes) {
    return qHashBits(bytes.data(), bytes.size(),
                     static_cast<std::size_t>(recno) * 0x9E3779B97F4A7C15ull);
}

// The index's entries with the hash of each.
struct WalkedIndex {
    db::TagOrder::Entries entries;
    std::vector<std::uint64_t> hashes;

    std::string_view key(std::size_t k) const {
        return {entries.keys.data() + k * entries.keyLength, entries.keyLength};
    }
};

WalkedIndex walkIndex(const db::TagOrder& order) {
    WalkedIndex w{order.entries(), {}};
    const std::size_t n = w.entries.records.size();
    if (w.entries.keys.size() != n * w.entries.keyLength)
        throw plat::DatabaseError("index entries without their keys");
    w.hashes.resize(n);
    plat::inParts(n, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; ++k)
            w.hashes[k] = entryHash(w.entries.records[k], w.key(k));
    });
    return w;
}

}  // namespace

const db::FileStamp& ColumnReader::stamp() const {
    return m_runs->stamp();
}

ColumnReader::Order ColumnReader::read(std::vector<QString>& texts) const {
    if (m_order && readListed(texts))
        return Order::Listed;
    readInRecordOrder(texts);
    return Order::Records;
}

void ColumnReader::readInRecordOrder(std::vector<QString>& texts) const {
    const db::RecordRuns& runs = *m_runs;
    const db::FieldDef& f = runs.header().fields[static_cast<std::size_t>(m_field)];
    const plat::CodePage& cp = runs.codePage();
    const std::uint32_t count = runs.count();
    texts.clear();
    texts.resize(count);
    std::vector<char> live(count, 0);
    const ReadEnd end = forEachRecord(runs, shareCount(count),
                                      [&](std::size_t, std::uint32_t r, std::string_view raw) {
                                          if (deleted(raw))
                                              return;
                                          texts[r] = storedFieldText(cp, f, raw);
                                          live[r] = 1;
                                      });
    // The texts of the live records, in record order, up to the first record not read.
    std::size_t kept = 0;
    for (std::uint32_t r = 0; r < end.end; ++r)
        if (live[r]) {
            if (kept != r)
                texts[kept] = std::move(texts[r]);
            ++kept;
        }
    texts.resize(kept);
    if (end.failure)
        std::rethrow_exception(end.failure);
}

bool ColumnReader::readListed(std::vector<QString>& texts) const {
    const db::RecordRuns& runs = *m_runs;
    const db::FieldDef& f = runs.header().fields[static_cast<std::size_t>(m_field)];
    const std::uint32_t count = runs.count();
    if (f.type != 'C')
        return false;
    // The index's leaves are walked on a thread of their own while the records are read; the
    // records give only which are live and what the index must hold of them.
    std::optional<WalkedIndex> index;
    auto walk = [&] {
        try {
            index = walkIndex(*m_order);
        } catch (const std::exception&) {
            // An index that cannot be walked gives no order: the texts are read afresh.
        }
    };
    std::thread walker;
    try {
        walker = std::thread(walk);
    } catch (const std::system_error&) {
        walk();
    }
    auto joinWalker = qScopeGuard([&] {
        if (walker.joinable())
            walker.join();
    });
    std::vector<char> live(count, 0);
    const std::size_t shares = shareCount(count);
    std::vector<std::uint64_t> sums(shares, 0);
    const ReadEnd end =
        forEachRecord(runs, shares, [&](std::size_t p, std::uint32_t r, std::string_view raw) {
            if (deleted(raw) || raw.size() < f.offset + f.length)
                return;
            live[r] = 1;
            sums[p] += entryHash(r + 1, raw.substr(f.offset, f.length));
        });
    joinWalker.dismiss();
    if (walker.joinable())
        walker.join();
    if (end.failure || end.end != count || !index || index->entries.keyLength != f.length)
        return false;  // read again in record order, which reports a failure

    // The places of the live records' entries, each record once, and every live record there.
    const db::TagOrder::Entries& e = index->entries;
    std::vector<std::uint32_t> order;
    order.reserve(e.records.size());
    std::uint64_t indexSum = 0;
    for (std::size_t k = 0; k < e.records.size(); ++k) {
        const std::uint32_t rec = e.records[k];
        if (rec == 0 || rec > count || live[rec - 1] == 2)
            return false;
        if (live[rec - 1] == 1) {
            live[rec - 1] = 2;
            order.push_back(static_cast<std::uint32_t>(k));
            indexSum += index->hashes[k];
        }
    }
    std::uint64_t tableSum = 0;
    for (const std::uint64_t s : sums) tableSum += s;
    if (std::count(live.begin(), live.end(), 1) != 0 || indexSum != tableSum)
        return false;
    std::vector<char>().swap(live);
    std::vector<std::uint64_t>().swap(index->hashes);

    // The keys are the fields, in the index's order: the few out of the list's order are put in
    // their places, then the texts made from the keys in sequence.
    std::vector<std::uint16_t> length(e.records.size());
    plat::inParts(order.size(), [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i)
            length[order[i]] =
                static_cast<std::uint16_t>(trimmedCharacters(index->key(order[i])).size());
    });
    auto text = [&](std::uint32_t k) { return index->key(k).substr(0, length[k]); };
    const plat::ListByteOrder listOrder(runs.codePage());
    plat::sortNearlySorted(
        order, [&](std::uint32_t a, std::uint32_t b) { return listOrder.less(text(a), text(b)); });
    texts.clear();
    texts.resize(order.size());
    const plat::CodePage& cp = runs.codePage();
    plat::inParts(order.size(), [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; ++k) texts[k] = cp.decode(text(order[k]));
    });
    return true;
}

}  // namespace data
