// The workers read the records of their part with one read, and the blobs through a window of
// the memo file that moves forward with them: blobs stored one after another are read in few,
// large reads. Whatever a worker cannot settle (a part it could not read, a block without the
// header that gives its length) the calling thread settles through the engine, as a walk of the
// table would, so every record comes out the same either way.
#include "BlobScan.h"

#include <QScopeGuard>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "Table.h"
#include "platform/core/Error.h"
#include "platform/core/LittleEndian.h"
#include "platform/core/ParallelSort.h"
#include "platform/core/Workers.h"
#include "platform/dbase/TableFile.h"

namespace data {
namespace {

// Records in one worker's part: a few hundred kilobytes of texts.
constexpr std::uint32_t kPartRecords = 1024;
// The memo window: at least this much of the file is read at a time.
constexpr std::size_t kWindowBytes = 512 * 1024;
// The block header of the dBASE IV layout: a mark, then the length (header included).
constexpr std::size_t kBlockHeader = 8;
constexpr std::uint32_t kLargestBlob = 0x7FFFFFFFu;

enum class Outcome : std::uint8_t { Failed, Passed, Unsure };

struct Handled {
    std::uint32_t recno;
    Outcome outcome;
    std::uint32_t textAt;  // in the part's texts, when passed
    std::uint32_t textLength;
};

struct Part {
    std::uint32_t first = 0, last = 0;
    bool unread = false;  // the worker could not read the part: the calling thread does
    std::vector<Handled> records;
    std::string texts;  // the text fields of the records that passed, as stored
};

std::string_view trimmedField(std::string_view bytes) {
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.remove_suffix(1);
    return bytes;
}

// The memo file read forward through a window, by one worker.
class MemoWindow {
  public:
    MemoWindow(db::File& file, std::uint32_t blockSize) : m_file(file), m_blockSize(blockSize) {}

    // The bytes of the blob at block, or nothing when this reader cannot tell them.
    std::optional<std::string_view> blobAt(std::uint32_t block) {
        const std::uint64_t start = std::uint64_t(block) * m_blockSize;
        if (!holds(start, kBlockHeader) && !load(start, kWindowBytes))
            return std::nullopt;
        const auto* head = reinterpret_cast<const unsigned char*>(at(start));
        if (head[0] != 0xFF || head[1] != 0xFF || head[2] != 0x08 || head[3] != 0x00)
            return std::nullopt;
        const std::uint32_t length = plat::le::get32(head + 4);
        if (length < kBlockHeader || length > kLargestBlob)
            return std::nullopt;
        if (!holds(start, length) && !load(start, std::max<std::size_t>(length, kWindowBytes)))
            return std::nullopt;
        return std::string_view(at(start) + kBlockHeader, length - kBlockHeader);
    }

  private:
    bool holds(std::uint64_t off, std::uint64_t n) const {
        return off >= m_start && off + n <= m_start + m_bytes.size();
    }
    const char* at(std::uint64_t off) const { return m_bytes.data() + (off - m_start); }
    bool load(std::uint64_t off, std::size_t n) {
        m_bytes.resize(n);
        m_start = off;
        m_bytes.resize(m_file.readAt(off, m_bytes.data(), n));
        return holds(off, kBlockHeader);
    }

    db::File& m_file;
    std::uint32_t m_blockSize;
    std::string m_bytes;
    std::uint64_t m_start = 0;
};

}  // namespace

struct BlobScan::Impl {
    Table& table;
    int blobField = -1;
    int textField = -1;
    std::unique_ptr<plat::Workers> workers;
    std::vector<Part> parts;

    Impl(Table& t) : table(t) {}

    db::TableFile& file() const { return *table.m_file; }

    // One worker's part: records first to last.
    void readPart(Part& part, const Test& test) {
        part.records.clear();
        part.texts.clear();
        part.unread = false;
        try {
            db::TableFile& f = file();
            const db::DbfHeader& h = f.header();
            const db::FieldDef& blob = h.fields[static_cast<std::size_t>(blobField)];
            const db::FieldDef& text = h.fields[static_cast<std::size_t>(textField)];
            const std::size_t length = h.recordLength;
            const std::size_t count = part.last - part.first + 1;
            std::string rows(count * length, '\0');
            const std::uint64_t off = h.headerLength + std::uint64_t(part.first - 1) * length;
            if (f.tableFileHandle().readAt(off, rows.data(), rows.size()) != rows.size()) {
                part.unread = true;
                return;
            }
            db::MemoFile* memo = f.memoFile();
            std::optional<MemoWindow> window;
            if (memo)
                window.emplace(memo->file(), memo->blockSize());
            std::string raw;
            for (std::size_t i = 0; i < count; ++i) {
                const char* row = rows.data() + i * length;
                if (*row == '*')
                    continue;
                raw.assign(row, length);
                const auto recno = static_cast<std::uint32_t>(part.first + i);
                const std::uint32_t block = db::blockPointerOf(blob, raw);
                std::optional<std::string_view> bytes;
                if (block == 0 || !memo)
                    bytes = std::string_view();
                else
                    bytes = window->blobAt(block);
                if (!bytes) {
                    part.records.push_back({recno, Outcome::Unsure, 0, 0});
                    continue;
                }
                if (!test(*bytes)) {
                    part.records.push_back({recno, Outcome::Failed, 0, 0});
                    continue;
                }
                const std::string_view shown =
                    trimmedField(std::string_view(raw).substr(text.offset, text.length));
                part.records.push_back({recno, Outcome::Passed,
                                        static_cast<std::uint32_t>(part.texts.size()),
                                        static_cast<std::uint32_t>(shown.size())});
                part.texts.append(shown);
            }
        } catch (...) {
            // Whatever went wrong here, the calling thread meets it again reading the part
            // through the engine, and deals with it there.
            part.records.clear();
            part.texts.clear();
            part.unread = true;
        }
    }

    QString textOf(const std::string& raw) const {
        const db::FieldDef& text = file().header().fields[static_cast<std::size_t>(textField)];
        if (raw.size() < text.offset + text.length)
            return {};
        return file().codePage().decode(
            trimmedField(std::string_view(raw).substr(text.offset, text.length)));
    }

    // A record settled through the engine, as a walk of the table reads it.
    bool passesThroughEngine(const std::string& raw, const Test& test) {
        try {
            return test(file().readBlob(blobField, raw));
        } catch (const std::exception&) {
            return false;  // a blob that cannot be read holds nothing
        }
    }

    void hand(Part& part, const Test& test, const Each& each) {
        db::TableFile& f = file();
        std::string raw;
        if (part.unread) {
            for (std::uint32_t r = part.first; r <= part.last; ++r) {
                if (!f.readRecord(r, raw) || db::TableFile::isDeleted(raw))
                    continue;
                const bool passed = passesThroughEngine(raw, test);
                each(r, passed, passed ? textOf(raw) : QString());
            }
            return;
        }
        for (const Handled& h : part.records) {
            switch (h.outcome) {
                case Outcome::Failed:
                    each(h.recno, false, QString());
                    break;
                case Outcome::Passed:
                    each(h.recno, true,
                         f.codePage().decode(
                             std::string_view(part.texts).substr(h.textAt, h.textLength)));
                    break;
                case Outcome::Unsure: {
                    const bool passed =
                        f.readRecord(h.recno, raw) && passesThroughEngine(raw, test);
                    each(h.recno, passed, passed ? textOf(raw) : QString());
                    break;
                }
            }
        }
    }
};

BlobScan::BlobScan(Table& table, const QString& blobField, const QString& textField)
    : m_impl(std::make_unique<Impl>(table)) {
    table.requireActive();
    Field& blob = table.FieldByName(blobField);
    Field& text = table.FieldByName(textField);
    for (int i = 0; i < table.FieldCount(); ++i) {
        if (&table.fieldAt(i) == &blob)
            m_impl->blobField = i;
        if (&table.fieldAt(i) == &text)
            m_impl->textField = i;
    }
}

BlobScan::~BlobScan() = default;

bool BlobScan::usable() const {
    if (!m_impl->table.Active())
        return false;
    db::MemoFile* memo = m_impl->file().memoFile();
    return !memo || !memo->dbase3();
}

QString BlobScan::decode(std::string_view bytes) const {
    return m_impl->file().codePage().decode(bytes);
}

std::uint32_t BlobScan::run(std::uint32_t after, std::uint32_t records, const Test& test,
                            const Each& each) {
    Impl& s = *m_impl;
    s.table.requireActive();
    db::TableFile& f = s.file();
    f.refresh();  // another program may have appended meanwhile
    const std::uint32_t count = f.physicalCount();
    if (after >= count)
        return after;
    const std::uint32_t last = after + std::min(std::max(records, 1u), count - after);
    const std::uint32_t partCount = (last - after + kPartRecords - 1) / kPartRecords;
    if (s.parts.size() < partCount)
        s.parts.resize(partCount);
    for (std::uint32_t p = 0; p < partCount; ++p) {
        s.parts[p].first = after + 1 + p * kPartRecords;
        s.parts[p].last = std::min(last, after + (p + 1) * kPartRecords);
    }
    if (partCount == 1) {
        s.readPart(s.parts[0], test);
        s.hand(s.parts[0], test, each);
        return last;
    }
    if (!s.workers)
        s.workers = std::make_unique<plat::Workers>(plat::workerCount());
    s.workers->start(partCount, [&](std::size_t p) { s.readPart(s.parts[p], test); });
    // Whatever leaves here (each, or a record that cannot be read), the workers are done first.
    const auto finish = qScopeGuard([&] { s.workers->finish(); });
    for (std::uint32_t p = 0; p < partCount; ++p) {
        s.workers->waitFor(p);
        s.hand(s.parts[p], test, each);
    }
    return last;
}

}  // namespace data
