// Reads of many records at once, for lookups that gather record numbers first: one forward pass
// over the table file instead of a step of the table object per record.
#include <QScopeGuard>

#include <algorithm>

#include "Table.h"
#include "platform/core/ParallelSort.h"
#include "platform/core/Workers.h"
#include "platform/dbase/TableFile.h"

namespace data {
namespace {

// At most this much of the table file is read at a time, and records further apart than
// kGapBytes are read apart: a dense set is read in long runs, a sparse one record by record.
constexpr std::uint64_t kReadBytes = 256 * 1024;
constexpr std::uint64_t kGapBytes = 8 * 1024;

}  // namespace

QString StoredRecord::text(const Field& field) const {
    if (m_decodedFields) {
        const int index = Table::indexOf(field);
        for (std::size_t k = 0; k < m_decodedFields->size(); ++k)
            if ((*m_decodedFields)[k] == index)
                return m_decoded[k];
    }
    return m_table.storedText(field, m_raw);
}

bool StoredRecord::textEquals(const Field& field, QStringView value) const {
    if (m_decodedFields) {
        const int index = Table::indexOf(field);
        for (std::size_t k = 0; k < m_decodedFields->size(); ++k)
            if ((*m_decodedFields)[k] == index)
                return m_decoded[k] == value;
    }
    return m_table.storedTextEquals(field, m_raw, value);
}

std::vector<std::uint32_t> Table::recordsWithKey(const QString& value) {
    requireActive();
    CheckBrowseMode();
    const int tag = requiredTag();
    m_file->refresh();
    const std::optional<std::string> key = m_file->searchKey(tag, value);
    if (!key)
        return {};
    return m_file->recordsWithKey(tag, *key);
}

namespace {

// One read of the table file: the wanted records recnos[first] to recnos[last].
struct Window {
    std::size_t first, last;
    std::uint64_t start, bytes;
};

// The wanted records of some windows, copied out of the reads by a worker.
struct Gathered {
    std::size_t windowsFrom = 0, windowsTo = 0;
    bool failed = false;  // read again on the calling thread, which meets the error itself
    std::vector<std::uint32_t> recnos;
    std::string raws;
    std::vector<QString> texts;  // the decoded fields' texts, record after record
};

// A set of records this large is read on several threads.
constexpr std::uint64_t kParallelBytes = 4 * 1024 * 1024;
// Bytes of the table file one worker's part reads.
constexpr std::uint64_t kPartBytes = 2 * 1024 * 1024;

}  // namespace

void Table::forEachRecord(const std::vector<std::uint32_t>& recnos,
                          const std::function<void(const StoredRecord&)>& fn,
                          const std::vector<const Field*>& decode, const RecordTest& keep) {
    requireActive();
    const db::DbfHeader& h = m_file->header();
    const std::uint64_t length = h.recordLength;
    const std::uint32_t count = m_file->physicalCount();
    auto offsetOf = [&](std::uint32_t recno) {
        return h.headerLength + std::uint64_t(recno - 1) * length;
    };
    std::vector<Window> windows;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < recnos.size();) {
        if (recnos[i] == 0 || recnos[i] > count) {
            ++i;
            continue;
        }
        // The window reaches to the last wanted record that fits, with no wide gap before it.
        std::size_t j = i;
        const std::uint64_t start = offsetOf(recnos[i]);
        while (j + 1 < recnos.size() && recnos[j + 1] <= count &&
               offsetOf(recnos[j + 1]) + length - start <= kReadBytes &&
               offsetOf(recnos[j + 1]) - offsetOf(recnos[j]) <= kGapBytes)
            ++j;
        windows.push_back({i, j, start, offsetOf(recnos[j]) + length - start});
        total += windows.back().bytes;
        i = j + 1;
    }
    db::File& file = m_file->tableFileHandle();
    // Reads windows [from, to) and hands each live wanted record to take.
    auto readWindows = [&](std::size_t from, std::size_t to, std::string& buffer,
                           const std::function<void(std::uint32_t, std::string_view)>& take) {
        for (std::size_t w = from; w < to; ++w) {
            const Window& win = windows[w];
            buffer.resize(static_cast<std::size_t>(win.bytes));
            buffer.resize(file.readAt(win.start, buffer.data(), buffer.size()));
            for (std::size_t i = win.first; i <= win.last; ++i) {
                const std::uint64_t at = offsetOf(recnos[i]) - win.start;
                if (at + length > buffer.size())
                    continue;  // past what the file holds now
                const std::string_view raw(buffer.data() + at, static_cast<std::size_t>(length));
                if (raw[0] != '*' && (!keep || keep(i, StoredRecord(*this, recnos[i], raw))))
                    take(recnos[i], raw);
            }
        }
    };
    auto hand = [&](std::uint32_t recno, std::string_view raw) {
        fn(StoredRecord(*this, recno, raw));
    };
    std::string buffer;
    if (total < kParallelBytes) {
        readWindows(0, windows.size(), buffer, hand);
        return;
    }
    std::vector<int> decoded;
    for (const Field* f : decode) decoded.push_back(f->m_index);
    std::vector<Gathered> parts;
    for (std::size_t w = 0; w < windows.size();) {
        Gathered g;
        g.windowsFrom = w;
        for (std::uint64_t bytes = 0; w < windows.size() && bytes < kPartBytes; ++w)
            bytes += windows[w].bytes;
        g.windowsTo = w;
        parts.push_back(std::move(g));
    }
    plat::Workers workers(plat::workerCount());
    workers.start(parts.size(), [&](std::size_t p) {
        Gathered& g = parts[p];
        std::string local;
        try {
            readWindows(g.windowsFrom, g.windowsTo, local,
                        [&](std::uint32_t recno, std::string_view raw) {
                            g.recnos.push_back(recno);
                            g.raws.append(raw);
                            for (int f : decoded) g.texts.push_back(storedText(f, raw));
                        });
        } catch (...) {
            // The calling thread reads these windows again and meets the failure itself.
            g.failed = true;
        }
    });
    const auto finish = qScopeGuard([&] { workers.finish(); });
    for (std::size_t p = 0; p < parts.size(); ++p) {
        workers.waitFor(p);
        Gathered& g = parts[p];
        if (g.failed) {
            readWindows(g.windowsFrom, g.windowsTo, buffer, hand);
            continue;
        }
        for (std::size_t k = 0; k < g.recnos.size(); ++k)
            fn(StoredRecord(*this, g.recnos[k], std::string_view(g.raws).substr(k * length, length),
                            &decoded, g.texts.data() + k * decoded.size()));
        g = Gathered();
    }
}

}  // namespace data
