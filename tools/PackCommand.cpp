// ruva-check --pack DIR: removes deleted entries and the memo blocks no entry points to (old
// texts and attachments stay readable in the files until then), rebuilds the index, and says
// what it freed. Refused while another program has the table open.
#include <cstdio>

#include "Commands.h"
#include "platform/core/Error.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/TableRewrite.h"

namespace tool {

int pack(const Args& args) {
    if (args.positional.size() != 1 || args.force || !args.format.empty())
        return kBadUsage;
    const std::string path = findTable(args.positional[0]);
    if (path.empty())
        return 2;
    try {
        const db::PackResult r = db::packTable(db::FileSystem::real(), path);
        const auto total = [](const db::TableRewrite::Sizes& s) {
            return s.table + s.memo + s.index;
        };
        const std::uint64_t before = total(r.before), after = total(r.after);
        std::printf("packed %s\n", path.c_str());
        std::printf("removed %u deleted record(s); %u record(s) kept\n",
                    r.recordsBefore - r.recordsAfter, r.recordsAfter);
        std::printf("table %llu -> %llu bytes, memo %llu -> %llu bytes, index %llu -> %llu bytes\n",
                    (unsigned long long)r.before.table, (unsigned long long)r.after.table,
                    (unsigned long long)r.before.memo, (unsigned long long)r.after.memo,
                    (unsigned long long)r.before.index, (unsigned long long)r.after.index);
        std::printf("freed %lld bytes\n", (long long)before - (long long)after);
        return 0;
    } catch (const plat::Error& e) {
        std::fprintf(stderr, "ruva-check: %s\n", e.what());
        return 1;
    }
}

}  // namespace tool
