// Opens a table directory made of arbitrary bytes: the input is cut into a table, a memo and an
// index file. Whatever the bytes, the engine must answer with an error or with data, never crash,
// hang or write the table file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "platform/dbase/FileIo.h"
#include "platform/dbase/TableFile.h"

namespace {

std::string g_dir;

void put(const std::string& name, const std::uint8_t* p, std::size_t n) {
    std::FILE* f = std::fopen((g_dir + "/" + name).c_str(), "wb");
    if (!f)
        std::abort();
    if (n)
        std::fwrite(p, 1, n, f);
    std::fclose(f);
}

std::string slurp(const std::string& name) {
    std::string out;
    std::FILE* f = std::fopen((g_dir + "/" + name).c_str(), "rb");
    if (!f)
        return out;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) out.append(buf, n);
    std::fclose(f);
    return out;
}

void exercise(db::TableFile& t) {
    std::string raw;
    const auto& h = t.header();
    std::uint32_t n = std::min<std::uint32_t>(t.physicalCount(), 2000);
    for (std::uint32_t r = 1; r <= n; ++r) {
        if (!t.readRecord(r, raw))
            break;
        for (std::size_t f = 0; f < h.fields.size(); ++f)
            if (h.fields[f].isBlob()) {
                try {
                    t.readBlob(static_cast<int>(f), raw);
                } catch (const plat::Error&) {
                    // A damaged blob is refused with a message: the walk goes on to the next.
                }
            }
    }
    for (int tag = 0; tag < t.tagCount(); ++tag) {
        auto e = t.firstEntry(tag);
        for (int i = 0; e && i < 2000; ++i) e = t.seek(tag, e->key, e->recno + 1);
    }
    t.check();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char tmpl[] = "/tmp/ruva-fuzz-XXXXXX";
    if (!mkdtemp(tmpl))
        std::abort();
    g_dir = tmpl;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Layout of the input: two 16-bit lengths, then the table, the memo, the rest is the index.
    if (size < 4)
        return 0;
    std::size_t dbfLen = std::min<std::size_t>(data[0] | (data[1] << 8), size - 4);
    std::size_t dbtLen = std::min<std::size_t>(data[2] | (data[3] << 8), size - 4 - dbfLen);
    const std::uint8_t* p = data + 4;
    for (const char* f : {"T.DBF", "T.DBT", "T.MDX", "T.MDX.tmp"})
        ::unlink((g_dir + "/" + f).c_str());
    put("T.DBF", p, dbfLen);
    put("T.DBT", p + dbfLen, dbtLen);
    std::size_t mdxLen = size - 4 - dbfLen - dbtLen;
    if (mdxLen)
        put("T.MDX", p + dbfLen + dbtLen, mdxLen);
    const std::string before = slurp("T.DBF");
    for (bool readOnly : {true, false}) {
        try {
            db::OpenOptions o;
            o.readOnly = readOnly;
            auto t = db::TableFile::open(db::FileSystem::real(), g_dir + "/T.DBF", o);
            exercise(*t);
        } catch (const plat::Error&) {
            // Refusing a damaged table with a message is a right answer; crashing is not.
        }
    }
    if (slurp("T.DBF") != before)
        std::abort();  // opening must never write the table
    return 0;
}
