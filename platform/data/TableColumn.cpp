// Reading one field of every record in one pass over the table file.
#include <algorithm>
#include <exception>
#include <thread>

#include "FieldText.h"
#include "Table.h"
#include "platform/core/ParallelSort.h"
#include "platform/dbase/RecordRuns.h"
#include "platform/dbase/TableFile.h"

namespace data {

ColumnReader Table::columnReader(const QString& field) {
    requireActive();
    const Field& f = FieldByName(field);
    if (m_file->header().fields[static_cast<std::size_t>(f.m_index)].isBlob())
        throw plat::DatabaseError("Field '" + field.toStdString() + "' is not a text field");
    return ColumnReader(m_file->recordRuns(), f.m_index);
}

ColumnReader::ColumnReader(std::shared_ptr<const db::RecordRuns> runs, int field)
    : m_runs(std::move(runs)), m_field(field) {}

const db::FileStamp& ColumnReader::stamp() const {
    return m_runs->stamp();
}

void ColumnReader::read(std::vector<QString>& texts) const {
    const db::RecordRuns& runs = *m_runs;
    const db::FieldDef& f = runs.header().fields[static_cast<std::size_t>(m_field)];
    const plat::CodePage& cp = runs.codePage();
    const std::uint32_t count = runs.count();
    const std::size_t length = runs.header().recordLength;
    // About a megabyte a read: long enough for the disk, short enough for the caches.
    const auto perRun = static_cast<std::uint32_t>(std::max<std::size_t>(1, (1u << 20) / length));
    const std::size_t parts =
        std::min(plat::workerCount(), std::max<std::size_t>(1, count / 20000));

    texts.clear();
    texts.resize(count);
    std::vector<char> live(count, 0);
    struct Share {
        std::uint32_t lo = 0, hi = 0, done = 0;  // records lo+1..hi; those below done were read
        std::exception_ptr failure;
    };
    std::vector<Share> shares(parts);
    auto work = [&](Share& s) {
        try {
            std::string buffer;
            for (std::uint32_t r = s.lo; r < s.hi;) {
                const std::uint32_t n = std::min(perRun, s.hi - r);
                const std::uint32_t got = runs.read(r + 1, n, buffer);
                for (std::uint32_t i = 0; i < got; ++i) {
                    std::string_view raw(buffer.data() + std::size_t(i) * length, length);
                    if (raw[0] == '*')
                        continue;
                    texts[r + i] = storedFieldText(cp, f, raw);
                    live[r + i] = 1;
                }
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
    for (std::size_t i = 0; i < parts; ++i) {
        shares[i].lo = shares[i].done = static_cast<std::uint32_t>(count * i / parts);
        shares[i].hi = static_cast<std::uint32_t>(count * (i + 1) / parts);
    }
    if (parts == 1) {
        work(shares[0]);
    } else {
        std::vector<std::thread> workers;
        workers.reserve(parts - 1);
        try {
            for (std::size_t i = 1; i < parts; ++i)
                workers.emplace_back([&, i] { work(shares[i]); });
        } catch (...) {
            for (std::size_t i = workers.size() + 1; i < parts; ++i)
                shares[i].failure = std::current_exception();
        }
        work(shares[0]);
        for (auto& w : workers) w.join();
    }

    // The texts of the live records, in record order, up to the first record not read.
    std::exception_ptr failure;
    std::uint32_t end = count;
    for (const Share& s : shares) {
        if (s.failure || s.done < s.hi) {
            end = s.done;
            failure = s.failure;
            break;
        }
    }
    std::size_t kept = 0;
    for (std::uint32_t r = 0; r < end; ++r)
        if (live[r]) {
            if (kept != r)
                texts[kept] = std::move(texts[r]);
            ++kept;
        }
    texts.resize(kept);
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace data
