// Running the tool and reading entries back.
#include "ToolFixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

#include "platform/dbase/FileIo.h"
#include "platform/dbase/TableFile.h"

namespace testing_support {

namespace {

// Runs the built ruva-check in a child process and reads tables back below the level of the entry
// table. storedEntries opens the table file read-only, cuts the fields of each live record out of
// its raw bytes with rtrim, fetches the blobs and sorts by description, so tests can compare
// stored bytes instead of relying on the tool's report. anyFileHolds ignores the table format
// altogether and searches raw file contents.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

ToolResult runTool(const std::vector<std::string>& args) {
    TempDir scratch;
    // Output goes to files rather than pipes, so a talkative tool can't block on a full pipe while
    // the parent sits in waitpid.
    const std::string outFile = scratch.file("out"), errFile = scratch.file("err");
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv{const_cast<char*>(RUVA_CHECK_EXE)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(RUVA_CHECK_EXE, argv.data());
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ToolResult r;
    // -1 stands for death by a signal; 127 is what the child returns when execv fails.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = readFile(outFile);
    r.err = readFile(errFile);
    return r;
}

void PrintTo(const StoredEntry& e, std::ostream* os) {
    *os << "{" << e.description << " | " << e.keys[0] << "," << e.keys[1] << "," << e.keys[2] << ","
        << e.keys[3] << "," << e.keys[4] << " | text " << e.text.size() << " bytes | sound "
        << e.sound.size() << " | picture " << e.picture.size() << "}";
}

std::vector<StoredEntry> storedEntries(const std::string& dir) {
    db::OpenOptions ro;
    ro.readOnly = true;
    auto t = db::TableFile::open(
        db::FileSystem::real(), db::findCaseInsensitive(db::FileSystem::real(), dir, "RUVA_DB.DBF"),
        ro);
    const auto& h = t->header();
    auto field = [&](const char* name) { return h.fieldIndex(name); };
    const char* keys[5] = {"KEY1", "KEY2", "KEY3", "KEY4", "KEY5"};
    std::vector<StoredEntry> out;
    std::string raw;
    // Records count from 1, and readRecord returning false ends the loop.
    for (std::uint32_t r = 1; t->readRecord(r, raw); ++r) {
        if (db::TableFile::isDeleted(raw))
            continue;
        StoredEntry e;
        auto text = [&](int f) {
            const db::FieldDef& fd = h.fields[std::size_t(f)];
            return rtrim(raw.substr(fd.offset, fd.length));
        };
        e.description = text(field("DESCRIPTIO"));
        for (int k = 0; k < 5; ++k) e.keys[k] = text(field(keys[k]));
        e.text = t->readBlob(field("TEXT"), raw);
        // A negative index means the table has no such column; the blob then stays empty.
        if (field("SOUND") >= 0)
            e.sound = t->readBlob(field("SOUND"), raw);
        if (field("PICTURE") >= 0)
            e.picture = t->readBlob(field("PICTURE"), raw);
        out.push_back(std::move(e));
    }
    // rtrim took the padding off, so both keys are filled up to 40 bytes again before the table's
    // own comparison: "Mail" gets 36 blanks. The stable sort keeps record order for equal
    // descriptions.
    std::stable_sort(out.begin(), out.end(), [&](const StoredEntry& a, const StoredEntry& b) {
        std::string ka = a.description, kb = b.description;
        ka.resize(40, ' ');
        kb.resize(40, ' ');
        return t->compareKeys(ka, kb) < 0;
    });
    return out;
}

bool anyFileHolds(const std::string& dir, const std::string& bytes) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (e.is_regular_file() && readFile(e.path().string()).find(bytes) != std::string::npos)
            return true;
    return false;
}

}  // namespace testing_support
