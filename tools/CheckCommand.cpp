// ruva-check DIR [TABLE]: prints the structure and counts of the table, checks every memo pointer
// and every index tag against the records (and, for the program's own table, that the index holds
// the tags the program makes), and exits non-zero on any fault. Never writes.
#include <cstdio>

#include "Commands.h"
#include "platform/core/Error.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/TableFile.h"
#include "store/EntryTable.h"

namespace tool {

int check(const Args& args) {
    if (args.positional.empty() || args.positional.size() > 2 || args.force)
        return kBadUsage;
    const std::string path = args.positional.size() == 2
                                 ? findTable(args.positional[0], args.positional[1])
                                 : findTable(args.positional[0]);
    if (path.empty())
        return 2;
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
        std::printf("table %s\n", path.c_str());
        std::printf("version 0x%02X, language driver 0x%02X (code page %d), production index %s\n",
                    h.version, h.languageDriver, t->codePage().number(),
                    (h.mdxFlag & 1) ? "yes" : "no");
        std::printf("records %u (%u live), header %u bytes, record %u bytes\n", h.recordCount,
                    t->liveCount(), h.headerLength, h.recordLength);
        for (const auto& f : h.fields)
            std::printf("  %-10s %c %3u.%u%s\n", f.name.c_str(), f.type, f.length, f.decimals,
                        f.mdxFlag ? "  indexed" : "");
        for (int i = 0; i < t->tagCount(); ++i)
            std::printf("  tag %-10s on %s\n", t->tagInfo(i).name.c_str(),
                        t->tagInfo(i).expression.c_str());
        auto faults = t->check();
        for (const auto& f : faults) std::printf("FAULT: %s\n", f.c_str());
        std::printf(faults.empty() ? "consistent\n" : "%zu fault(s)\n", faults.size());
        return faults.empty() ? 0 : 1;
    } catch (const plat::Error& e) {
        std::printf("FAULT: %s\n", e.what());
        return 1;
    }
}

}  // namespace tool
