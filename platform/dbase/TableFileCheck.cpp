// The full consistency check of a table: records, memo pointers, the memo header and every tag
// of the production index against the records.
#include "TableFile.h"

#include <algorithm>

#include "Progress.h"
#include "platform/core/Error.h"

namespace db {

// Gathers every fault found as a line of text instead of stopping at the first, so one run reports
// on the records, the memo file and the index together. The walk over the records follows each
// blob pointer and keeps the highest block end seen, which memoHeaderFault then holds against the
// memo header. A record that cannot be read ends that walk, but the memo header and the index are
// still examined.
std::vector<std::string> TableFile::check() {
    std::vector<std::string> faults;
    std::string raw;
    std::uint64_t inUseEnd = 0;  // one past the last memo block a record uses
    std::uint32_t pointIntoMissingMemo = 0;
    std::optional<ProgressReporter> progress(std::in_place, Work::CheckTable, m_header.recordCount);
    for (std::uint32_t r = 1; r <= m_header.recordCount; ++r, progress->advance()) {
        if (!readRecord(r, raw)) {
            faults.push_back("record " + std::to_string(r) + " cannot be read");
            break;
        }
        const char flag = raw[dbf::kDeletionFlag];
        if (flag != char(kLiveFlag) && flag != char(kDeletedFlag))
            faults.push_back("record " + std::to_string(r) +
                             " has a deletion flag that is neither blank nor '*'");
        for (std::size_t f = 0; f < m_header.fields.size(); ++f) {
            if (!m_header.fields[f].isBlob())
                continue;
            std::uint32_t block = blobBlock(static_cast<int>(f), raw);
            if (block == 0)
                continue;
            if (!m_memo) {
                ++pointIntoMissingMemo;
                continue;
            }
            // Starts at 0 for each blob, so a check that sets no end leaves the maximum as it was.
            // A memo in blocks 8 to 10 gives 11.
            std::uint64_t end = 0;
            std::string why = m_memo->check(block, &end);
            if (!why.empty())
                faults.push_back("record " + std::to_string(r) + " field " +
                                 m_header.fields[f].name + ": " + why);
            inUseEnd = std::max(inUseEnd, end);
        }
    }
    // Ends this progress report before indexMatchesTable starts one of its own.
    progress.reset();
    if (m_memoMissing)
        faults.push_back("the memo file " + companionName(m_path, ".DBT") + " is missing (" +
                         std::to_string(pointIntoMissingMemo) + " memos point into it)");
    if (m_memo) {
        std::string why = memoHeaderFault(inUseEnd);
        if (!why.empty())
            faults.push_back(why);
    }
    // An index that is open but was found out of step also sets m_indexProblem; it is left to the
    // comparison below, as m_mdx is set then.
    if (!m_mdx && !m_indexProblem.empty() && (m_header.mdxFlag & 1 || m_mdxPath.size()))
        faults.push_back("the production index cannot be used: " + m_indexProblem);
    else if ((m_header.mdxFlag & 1) && !m_mdx)
        faults.push_back("the table says it has a production index, but there is none");
    // Covers just the tags asked for in tagsIfMissing whose expression is a character field of
    // this table.
    for (const TagSpec& t : missingTags())
        faults.push_back("the production index lacks the tag " + t.name + " on " +
                         upperAscii(t.expression));
    if (m_mdx) {
        // indexMatchesTable also returns false for a damaged tree, so without this flag the same
        // damage would be reported twice.
        bool treesSound = true;
        for (int t = 0; t < m_mdx->tagCount(); ++t) {
            std::string why = m_mdx->verify(t);
            if (!why.empty())
                faults.push_back("tag " + m_mdx->tag(t).name + ": " + why);
            treesSound = treesSound && why.empty();
        }
        // One direction only: a tag on a field that lacks the flag is not reported.
        for (const auto& f : m_header.fields) {
            bool tagged = false;
            for (int t = 0; t < m_mdx->tagCount(); ++t)
                tagged = tagged || upperAscii(m_mdx->tag(t).expression) == upperAscii(f.name);
            if (f.mdxFlag && !tagged)
                faults.push_back("the field " + f.name +
                                 " is marked as indexed, but no tag of the index is on it");
        }
        // Checked whatever else is wrong: each fault is a line of its own.
        if (treesSound && !indexMatchesTable())
            faults.push_back("the index does not match the records");
    }
    return faults;
}

// A next-free block behind the blocks in use or the end of the file: another tool that trusts it
// writes its next blob over stored ones.
std::string TableFile::memoHeaderFault(std::uint64_t inUseEnd) {
    // Needs m_memo to be set. An error thrown here becomes the fault's text, so check() still goes
    // on to the index.
    try {
        if (!m_memo->headerLags(inUseEnd))
            return {};
        const std::uint64_t end = m_memo->endBlock();
        // With next free 20 and inUseEnd 26, blocks up to 25 are named; with inUseEnd 15 and a
        // file end of 30, block 29 is.
        return "the memo file's next free block is " + std::to_string(m_memo->nextFree()) +
               (inUseEnd > m_memo->nextFree()
                    ? ", but blocks up to " + std::to_string(inUseEnd - 1) + " are in use"
                    : ", but the file runs to block " + std::to_string(end - 1));
    } catch (const plat::Error& e) {
        return e.what();
    }
}

}  // namespace db
