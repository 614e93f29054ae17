// ruva-check DIR [TABLE]: prints the structure and counts of the table, checks every memo pointer
// and every index tag against the records (and, for the program's own table, that the index holds
// the tags the program makes), and exits non-zero on any fault. Never writes.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Commands.h"
#include "platform/core/Error.h"
#include "platform/dbase/Dbf.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/TableFile.h"
#include "store/EntryTable.h"

namespace tool {

namespace {

// printf into a string.
template <typename... A>
void appendf(std::string& out, const char* format, A... a) {
    const int n = std::snprintf(nullptr, 0, format, a...);
    if (n <= 0)
        return;
    std::string piece(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(piece.data(), piece.size(), format, a...);
    piece.resize(static_cast<std::size_t>(n));
    out += piece;
}

// Size and change time of each file beside the table that shares its name (table, memo, index).
std::vector<std::string> filesOf(const std::string& table) {
    namespace fs = std::filesystem;
    const fs::path p(table);
    const QString stem = QString::fromStdString(p.stem().string());
    std::vector<std::string> seen;
    std::error_code ec;
    for (const auto& e :
         fs::directory_iterator(p.parent_path().empty() ? "." : p.parent_path(), ec)) {
        if (QString::fromStdString(e.path().stem().string()).compare(stem, Qt::CaseInsensitive) !=
            0)
            continue;
        struct stat st {};
        if (::stat(e.path().c_str(), &st) != 0)
            continue;
        seen.push_back(e.path().filename().string() + ' ' + std::to_string(st.st_size) + ' ' +
                       std::to_string(st.st_mtim.tv_sec) + '.' +
                       std::to_string(st.st_mtim.tv_nsec));
    }
    std::sort(seen.begin(), seen.end());
    return seen;
}

// Whether another program holds the table's write lock now, i.e. is in the middle of a write.
bool writeLockHeld(const std::string& table) {
    const int fd = ::open(table.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(db::kHeaderLockOffset);
    fl.l_len = 1;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

int checkOnce(const std::string& path, std::string& out) {
    try {
        db::OpenOptions options;
        options.readOnly = true;
        // The program's own table must hold the six tags its statements make.
        if (db::baseName(path).size() == 11 &&
            QString::fromStdString(db::baseName(path))
                    .compare(store::kTableName, Qt::CaseInsensitive) == 0)
            for (const auto& [tag, field] : store::entryTags())
                options.tagsIfMissing.push_back(db::TagSpec{tag, field, 'C', 0});
        auto t = db::TableFile::open(db::FileSystem::real(), path, options);
        const auto& h = t->header();
        appendf(out, "table %s\n", path.c_str());
        appendf(out, "version 0x%02X, language driver 0x%02X (code page %d), production index %s\n",
                h.version, h.languageDriver, t->codePage().number(),
                (h.mdxFlag & 1) ? "yes" : "no");
        appendf(out, "records %u (%u live), header %u bytes, record %u bytes\n", h.recordCount,
                t->liveCount(), h.headerLength, h.recordLength);
        for (const auto& f : h.fields)
            appendf(out, "  %-10s %c %3u.%u%s\n", f.name.c_str(), f.type, f.length, f.decimals,
                    f.mdxFlag ? "  indexed" : "");
        for (int i = 0; i < t->tagCount(); ++i)
            appendf(out, "  tag %-10s on %s\n", t->tagInfo(i).name.c_str(),
                    t->tagInfo(i).expression.c_str());
        auto faults = t->check();
        for (const auto& f : faults) appendf(out, "FAULT: %s\n", f.c_str());
        appendf(out, faults.empty() ? "consistent\n" : "%zu fault(s)\n", faults.size());
        return faults.empty() ? 0 : 1;
    } catch (const plat::Error& e) {
        appendf(out, "FAULT: %s\n", e.what());
        return 1;
    }
}

}  // namespace

int check(const Args& args) {
    if (args.positional.empty() || args.positional.size() > 2 || args.force)
        return kBadUsage;
    const std::string path = args.positional.size() == 2
                                 ? findTable(args.positional[0], args.positional[1])
                                 : findTable(args.positional[0]);
    if (path.empty())
        return 2;
    // The program may be writing the table while it is checked (reading takes no lock): the
    // check waits for a write in flight to end, and one that finds faults while a write held
    // the lock or changed the files under it is run again, so such a write is not reported as
    // damage.
    using namespace std::chrono_literals;
    auto waitForWriter = [&] {
        for (int i = 0; i < 100 && writeLockHeld(path); ++i) std::this_thread::sleep_for(50ms);
    };
    std::string report;
    int status = 1;
    for (int attempt = 0; attempt < 5; ++attempt) {
        waitForWriter();
        const auto before = filesOf(path);
        report.clear();
        status = checkOnce(path, report);
        if (status == 0 || (filesOf(path) == before && !writeLockHeld(path)))
            break;
        std::this_thread::sleep_for(200ms);
    }
    std::fputs(report.c_str(), stdout);
    return status;
}

}  // namespace tool
