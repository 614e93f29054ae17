#include "DiskCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "EntryFixture.h"
#include "TempDir.h"

namespace testing_support {

static std::string escaped(const QString& s) {
    std::string out;
    for (char c : s.toStdString()) {
        if (c == '\\' || c == '|')
            out += '\\';
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

static const char* const kTextFields[] = {"Descriptio", "Key1", "Key2", "Key3",
                                          "Key4",       "Key5", "Text"};

// Every live entry in natural order, one line each: description, key words and text.
Lines engineRead(const std::string& dir) {
    auto t = openEntryTable(dir, true);
    Lines out;
    for (t->First(); !t->Eof(); t->Next()) {
        std::string line;
        for (const char* f : kTextFields) {
            if (f != kTextFields[0])
                line += '|';
            line += escaped(t->FieldByName(QLatin1String(f)).Text());
        }
        out.push_back(line);
    }
    return out;
}

bool haveDbfread() {
    static const bool have =
        std::system("/usr/bin/python3 -c 'import dbfread' >/dev/null 2>&1") == 0;
    return have;
}

// The same through python3-dbfread, which also parses the sound and picture fields. It reads a
// dBASE IV memo as the length word's worth of bytes after the block header, and the word counts
// the header's 8 bytes too: those 8 bytes past the text are cut off again.
Lines dbfreadRead(const std::string& dir) {
    const std::string script =
        "import sys, dbfread\n"
        "t = dbfread.DBF(sys.argv[1], encoding=\"cp1252\", char_decode_errors=\"strict\")\n"
        "def esc(v, memo):\n"
        "    v = (v or \"\")[:-8] if memo else v or \"\"\n"
        "    return v.replace(\"\\\\\", \"\\\\\\\\\").replace(\"|\", \"\\\\|\")"
        ".replace(\"\\r\", \"\\\\r\").replace(\"\\n\", \"\\\\n\")\n"
        "for r in t:\n"
        "    print(\"|\".join(esc(r[f.name], f.type == \"M\") for f in t.fields[:7]))\n";
    const std::string scriptFile = dir + "/read.py";
    writeFile(scriptFile, script);
    const std::string cmd =
        "PYTHONIOENCODING=utf-8 /usr/bin/python3 '" + scriptFile + "' '" + dir + "/ruva_db.dbf'";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string text;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
    EXPECT_EQ(::pclose(p), 0) << "python3-dbfread could not read the table";
    std::filesystem::remove(scriptFile);
    Lines out;
    std::size_t at = 0;
    for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        out.push_back(text.substr(at, nl - at));
    return out;
}

// Without python3-dbfread the test goes on with our own checks and ends as skipped, so that the
// missing reader shows; on CI, where scripts/setup installs it, its absence is a failure.
static void independentReaderMissing() {
    const char* ci = std::getenv("CI");
    if (ci && *ci)
        ADD_FAILURE() << "python3-dbfread is not installed, and CI is set: the table's independent "
                         "read cannot be left out here";
    else
        GTEST_SKIP() << "python3-dbfread is not installed: the independent read of the table was "
                        "left out";
}

// The entries on disk; fails the test when python3-dbfread reads them otherwise or ruva-check
// finds a fault in the table, its memo file or its index.
Lines onDisk(const std::string& dir) {
    Lines lines = engineRead(dir);
    if (haveDbfread())
        EXPECT_EQ(dbfreadRead(dir), lines) << "python3-dbfread reads the table otherwise";
    else
        independentReaderMissing();
    std::string report;
    EXPECT_EQ(runCheck(dir, &report), 0) << report;
    return lines;
}

}  // namespace testing_support
