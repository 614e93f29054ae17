// The settings file: reading, writing that keeps every other byte, the owner-only atomic
// replacement, refusals, and where the user's file lives.
#include <gtest/gtest.h>

#include <QDir>
#include <QString>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/Error.h"
#include "platform/ini/ProfileFile.h"
#include "support/TempDir.h"

using ini::ProfileFile;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// Decodes UTF-8, as the overload below does, so a table can give file bytes and names in the same
// notation.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

QString q(const char* s) {
    return QString::fromUtf8(s);
}

// Follows links and masks off the file type, so the result compares directly with values such as
// 0600u. If stat fails, the zeroed struct gives mode 0 after the failed expectation is recorded.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Directory iteration has no fixed order, hence the sort. Dot files are listed too, so a temporary
// file left behind under a hidden name would still show up in a comparison.
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Names a case of a table after its name field.
struct ByName {
    // A template, so the same functor serves each case struct that has a name field. GoogleTest
    // accepts only letters, digits and underscores here, and the names within a suite must differ.
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

// ---- Reading ------------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    const char* section;
    const char* key;
    std::string expected;  // with "DEF" as the default
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be printed
// as the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadString : public ::testing::TestWithParam<ReadCase> {};

// No file in the table contains "DEF", so that result can only be the default. This is what tells
// an empty value (k= gives "") from a missing key.
TEST_P(ReadString, GivesValueOrDefault) {
    const ReadCase& c = GetParam();
    TempDir dir;
    if (c.file)
        writeFile(dir.file("app.ini"), *c.file);
    ProfileFile f(q(dir.file("app.ini")));
    EXPECT_EQ(f.ReadString(q(c.section), q(c.key), QStringLiteral("DEF")).toStdString(),
              c.expected);
}

const std::string k300 = std::string(300, 'x');
// After 254 other characters this takes code units 255 and 256. A cut at 255 units would leave
// half a surrogate pair, so the expected value in CutDoesNotSplitCharacter ends at 254.
const std::string kSmiley = "\xF0\x9F\x98\x80";  // one character, two UTF-16 code units

// The limit of 255 applies after the quotes are taken off: a quoted value of 300 gives 255 x's and
// no leading quote. One pair of quotes at most goes, and only if both ends have one. Lookup stops
// at the first section of the name: in FirstSectionWins the key j stands only in the second [s],
// so the default comes back.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadString,
    ::testing::Values(
        ReadCase{"MissingFile", std::nullopt, "S", "k", "DEF"},
        ReadCase{"EmptyFile", "", "S", "k", "DEF"},
        ReadCase{"MissingSection", "[T]\nk=v\n", "S", "k", "DEF"},
        ReadCase{"MissingKey", "[S]\nother=v\n", "S", "k", "DEF"},
        ReadCase{"Plain", "[S]\nk=v\n", "S", "k", "v"},
        ReadCase{"NoFinalLineEnd", "[S]\nk=v", "S", "k", "v"},
        ReadCase{"CaseOfNamesIgnored", "[SeTtInGs]\nWiNdOw=v\n", "settings", "WINDOW", "v"},
        ReadCase{"CaseIgnoredBeyondAscii",
                 "[\xC3\x84rger]\nSchl\xC3\xBC"
                 "ssel=v\n",
                 "\xC3\xA4rger",
                 "SCHL\xC3\x9C"
                 "SSEL",
                 "v"},
        ReadCase{"BlanksTrimmed", "  [ S ]  \n \t k \t =  a  b \t\n", "S", "k", "a  b"},
        ReadCase{"CrLfFile", "[S]\r\nk=v\r\nj=w\r\n", "S", "j", "w"},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF[S]\nk=v\n", "S", "k", "v"},
        ReadCase{"EmptyValueIsNotMissing", "[S]\nk=\n", "S", "k", ""},
        ReadCase{"EqualsInValue", "[S]\nk=a=b\n", "S", "k", "a=b"},
        ReadCase{"QuotesStripped", "[S]\nk=  \"  a b  \"  \n", "S", "k", "  a b  "},
        ReadCase{"OnlyOnePairOfQuotes", "[S]\nk=\"\"x\"\"\n", "S", "k", "\"x\""},
        ReadCase{"LoneQuoteKept", "[S]\nk=\"abc\n", "S", "k", "\"abc"},
        ReadCase{"SingleQuoteCharacterKept", "[S]\nk=\"\n", "S", "k", "\""},
        ReadCase{"LongValueCut", "[S]\nk=" + k300 + "\n", "S", "k", std::string(255, 'x')},
        ReadCase{"QuotedLongValueCut", "[S]\nk=\"" + k300 + "\"\n", "S", "k",
                 std::string(255, 'x')},
        ReadCase{"ValueOf255Kept", "[S]\nk=" + std::string(255, 'y') + "\n", "S", "k",
                 std::string(255, 'y')},
        ReadCase{"CutDoesNotSplitCharacter", "[S]\nk=" + std::string(254, 'z') + kSmiley + "tail\n",
                 "S", "k", std::string(254, 'z')},
        ReadCase{"Utf8Value", "[S]\nk=gr\xC3\xBC\xC3\x9F " + kSmiley + "\n", "S", "k",
                 "gr\xC3\xBC\xC3\x9F " + kSmiley},
        ReadCase{"FirstKeyWins", "[S]\nk=first\nK=second\n", "S", "k", "first"},
        ReadCase{"FirstSectionWins", "[S]\nk=first\n[s]\nk=second\nj=only\n", "S", "j", "DEF"},
        ReadCase{"KeyOfLaterSectionNotSeen", "[A]\n[B]\nk=v\n", "A", "k", "DEF"},
        ReadCase{"KeyBeforeAnySection", "k=v\n[S]\n", "S", "k", "DEF"},
        ReadCase{"CommentIsNotKey", "[S]\n;k=v\n", "S", "k", "DEF"},
        ReadCase{"JunkLinesIgnored", "[S]\njunk\n=nameless\n[broken\nk=v\n", "S", "k", "v"},
        ReadCase{"TextAfterHeaderIgnored", "[S] ; note\nk=v\n", "S", "k", "v"},
        ReadCase{"SemicolonInValueKept", "[S]\nk=a ; b\n", "S", "k", "a ; b"}),
    ByName());

// An unreadable path must not make reading throw: both read methods fall back to the caller's
// default.
TEST(ProfileFileRead, DirectoryAtPathGivesDefaults) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("app.ini"));
    ProfileFile f(q(dir.file("app.ini")));
    EXPECT_EQ(f.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("d")),
              QStringLiteral("d"));
    EXPECT_EQ(f.ReadInteger(QStringLiteral("S"), QStringLiteral("k"), 9), 9);
}

// Has no name field, since texts such as "-5" are not valid test names. The suite below therefore
// goes without ByName and its cases are numbered.
struct IntCase {
    const char* value;  // the text after "k="; nullptr: no such key
    int expected;       // with 777 as the default
};

// Streaming a null char pointer is undefined, so the missing-key case needs its own text.
void PrintTo(const IntCase& c, std::ostream* os) {
    *os << (c.value ? c.value : "(missing)");
}

class ReadInteger : public ::testing::TestWithParam<IntCase> {};

// The section and another key are there in each case, so a default comes from k itself. No case
// writes 777, so that number always means the default.
TEST_P(ReadInteger, ParsesOrGivesDefault) {
    const IntCase& c = GetParam();
    TempDir dir;
    std::string text = "[S]\nother=1\n";
    if (c.value)
        text += std::string("k=") + c.value + "\n";
    writeFile(dir.file("app.ini"), text);
    EXPECT_EQ(ProfileFile(q(dir.file("app.ini")))
                  .ReadInteger(QStringLiteral("S"), QStringLiteral("k"), 777),
              c.expected);
}

// Decimal numbers must fit a signed int, but hexadecimal ones may fill all 32 bits and are taken
// as a bit pattern: 2147483648 gives the default, while 0x80000000 gives INT_MIN and 0xFFFFFFFF
// gives -1. Leading zeros do not count towards the size, so 0x00000000FF is 255, whereas
// 0x100000000 needs 33 bits and is refused. Blanks and a pair of quotes come off first; after that
// any leftover character refuses the whole value, so "12abc" is not 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadInteger,
    ::testing::Values(IntCase{nullptr, 777}, IntCase{"42", 42}, IntCase{"-5", -5}, IntCase{"+7", 7},
                      IntCase{"0", 0}, IntCase{"007", 7},  // decimal, not octal
                      IntCase{"  42  ", 42}, IntCase{"\"42\"", 42}, IntCase{"2147483647", INT_MAX},
                      IntCase{"-2147483648", INT_MIN}, IntCase{"2147483648", 777},
                      IntCase{"-2147483649", 777}, IntCase{"99999999999999999999", 777},
                      IntCase{"0x1F", 31}, IntCase{"0X1f", 31}, IntCase{"0x10", 16},
                      IntCase{"0x7FFFFFFF", INT_MAX}, IntCase{"0x80000000", INT_MIN},
                      IntCase{"0xFFFFFFFF", -1}, IntCase{"0x00000000FF", 255},
                      IntCase{"0x100000000", 777}, IntCase{"-0x10", -16}, IntCase{"12abc", 777},
                      IntCase{"12 34", 777}, IntCase{"1.5", 777}, IntCase{"0x1Fz", 777},
                      IntCase{"\"12abc\"", 777}, IntCase{"0x1F ", 31}, IntCase{"abc", 777},
                      IntCase{"", 777}, IntCase{"-", 777}, IntCase{"+", 777}, IntCase{"- 5", 777},
                      IntCase{"0x", 777}, IntCase{"0xg", 777}, IntCase{"x10", 777}));

// ---- Writing ------------------------------------------------------------------------------

struct WriteCase {
    const char* name;
    std::optional<std::string> before;  // nullopt: no file
    const char* section;
    const char* key;
    std::string value;
    // The bytes of the whole file, compared exactly, so a change to any other line fails the case.
    std::string after;
};

void PrintTo(const WriteCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteString : public ::testing::TestWithParam<WriteCase> {};

// Checks the bytes on disk first, then reads through the same object that wrote, so a value
// remembered from before the write would be noticed. Reading back also proves that quotes added on
// writing come off again.
TEST_P(WriteString, ChangesOnlyItsLine) {
    const WriteCase& c = GetParam();
    TempDir dir;
    if (c.before)
        writeFile(dir.file("app.ini"), *c.before);
    ProfileFile f(q(dir.file("app.ini")));
    f.WriteString(q(c.section), q(c.key), q(c.value));
    EXPECT_EQ(readFile(dir.file("app.ini")), c.after);
    // A line break in a value is stored as a space.
    std::string readBack = c.value;
    std::replace(readBack.begin(), readBack.end(), '\n', ' ');
    EXPECT_EQ(f.ReadString(q(c.section), q(c.key), QStringLiteral("DEF")).toStdString(), readBack);
}

// A replaced line keeps the file's spelling of the key (k, though K was asked for) but loses its
// blanks, and ends in a plain line feed even in a CrLf file, whose other lines keep their ends. A
// new key goes right after the section's last key, ahead of blank lines and comments that lead
// into the next section. A new section is set off by one blank line, which is not doubled if the
// file already ends with one. Values with outer blanks or outer quotes get an extra pair of
// quotes, because reading strips one.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteString,
    ::testing::Values(
        WriteCase{"NewFile", std::nullopt, "S", "k", "v", "[S]\nk=v\n"},
        WriteCase{"EmptyFile", "", "S", "k", "v", "[S]\nk=v\n"},
        WriteCase{"ReplaceKeepsEverythingElse",
                  "; top\n[A]\nx=1\n  k  =  old  \ny=2\n\n; about B\n[B]\nk=b\n", "a", "K", "new",
                  "; top\n[A]\nx=1\nk=new\ny=2\n\n; about B\n[B]\nk=b\n"},
        WriteCase{"ReplaceFirstOfDuplicates", "[A]\nk=1\nk=2\n", "A", "k", "3", "[A]\nk=3\nk=2\n"},
        WriteCase{"ReplaceInCrLfFile", "[A]\r\nk=old\r\nz=1\r\n", "A", "k", "new",
                  "[A]\r\nk=new\nz=1\r\n"},
        WriteCase{"ReplaceLastLineWithoutLineEnd", "[A]\nk=old", "A", "k", "new", "[A]\nk=new\n"},
        WriteCase{"ReplaceKeepsUnreadableBytes", "; \xFF\xFE\n[A]\nk=1\n", "A", "k", "2",
                  "; \xFF\xFE\n[A]\nk=2\n"},
        WriteCase{"AddAfterLastKeyOfSection", "[A]\nx=1\n\n; about B\n[B]\ny=2\n", "A", "k", "v",
                  "[A]\nx=1\nk=v\n\n; about B\n[B]\ny=2\n"},
        WriteCase{"AddToEmptySection", "[A]\n[B]\n", "A", "k", "v", "[A]\nk=v\n[B]\n"},
        WriteCase{"AddToLastSectionWithoutLineEnd", "[A]\nx=1", "A", "k", "v", "[A]\nx=1\nk=v\n"},
        WriteCase{"AddToFirstOfDuplicateSections", "[A]\nx=1\n[a]\ny=2\n", "A", "k", "v",
                  "[A]\nx=1\nk=v\n[a]\ny=2\n"},
        WriteCase{"KeyBeforeSectionsUntouched", "k=top\n[A]\n", "A", "k", "v", "k=top\n[A]\nk=v\n"},
        WriteCase{"NewSectionAtEnd", "[A]\nx=1\n", "N", "k", "v", "[A]\nx=1\n\n[N]\nk=v\n"},
        WriteCase{"NewSectionAfterLineWithoutEnd", "[A]\nx=1", "N", "k", "v",
                  "[A]\nx=1\n\n[N]\nk=v\n"},
        WriteCase{"NewSectionAfterBlankLine", "[A]\nx=1\n\n", "N", "k", "v",
                  "[A]\nx=1\n\n[N]\nk=v\n"},
        WriteCase{"NewSectionCrLfFile", "[A]\r\nx=1\r\n", "N", "k", "v",
                  "[A]\r\nx=1\r\n\n[N]\nk=v\n"},
        WriteCase{"EmptyValue", "[A]\nk=old\n", "A", "k", "", "[A]\nk=\n"},
        WriteCase{"BlanksAroundValueQuoted", std::nullopt, "S", "k", "  x ", "[S]\nk=\"  x \"\n"},
        WriteCase{"QuotedValueQuotedAgain", std::nullopt, "S", "k", "\"q\"", "[S]\nk=\"\"q\"\"\n"},
        WriteCase{"Utf8Value", std::nullopt, "S", "k", "gr\xC3\xBC\xC3\x9F",
                  "[S]\nk=gr\xC3\xBC\xC3\x9F\n"},
        WriteCase{"LineBreakCannotAddLines", "[S]\n", "S", "k", "a\nb", "[S]\nk=a b\n"}),
    ByName());

TEST(ProfileFileWrite, WriteIntegerReadsBack) {
    TempDir dir;
    ProfileFile f(q(dir.file("app.ini")));
    for (int v : {0, 1, -1, 16, INT_MAX, INT_MIN}) {
        f.WriteInteger(QStringLiteral("S"), QStringLiteral("n"), v);
        EXPECT_EQ(f.ReadInteger(QStringLiteral("S"), QStringLiteral("n"), 777), v);
    }
    // All six writes hit the same line, so only the last value of the list is left.
    EXPECT_EQ(readFile(dir.file("app.ini")), "[S]\nn=-2147483648\n");
}

// Many keys in several sections, written in an interleaved order, then rewritten with the same
// values: everything reads back, and rewriting changes no byte.
TEST(ProfileFileWrite, RoundTripOfManyKeys) {
    TempDir dir;
    // The directory sub does not exist yet; the first write has to create it.
    const std::string path = dir.file("sub/app.ini");
    const QStringList sections = {QStringLiteral("Window"), QStringLiteral("Paths"),
                                  QStringLiteral("\u00C4rger")};
    // Covers four kinds of value by k % 4: a plain number (k = 4, s = 1 gives 4001), outer blanks
    // that need quoting, non-ASCII text with ; and = in it, and a value that brings its own
    // quotes.
    auto value = [](int s, int k) {
        switch (k % 4) {
            case 0:
                return QString::number(k * 1000 + s);
            case 1:
                return QStringLiteral("  padded %1 ").arg(k);
            case 2:
                return QStringLiteral("/home/u/\u00FC\u00DF/%1;x=y").arg(s);
            default:
                return QStringLiteral("\"%1\"").arg(k);
        }
    };
    {
        ProfileFile w(q(path));
        // With the keys in the outer loop, successive writes go to different sections, so from the
        // second key on, new lines for the first two sections are inserted in the middle of the
        // file.
        for (int k = 0; k < 20; ++k)
            for (int s = 0; s < sections.size(); ++s)
                w.WriteString(sections[s], QStringLiteral("Key%1").arg(k), value(s, k));
        w.WriteInteger(QStringLiteral("Paths"), QStringLiteral("Min"), INT_MIN);
    }
    const std::string written = readFile(path);
    // A new object, so the values have to come from the file and not from anything the writer
    // held.
    ProfileFile r(q(path));
    // Sections are looked up in upper case and keys in lower case, unlike how they were written,
    // which includes the non-ASCII first letter of the third section.
    for (int s = 0; s < sections.size(); ++s)
        for (int k = 0; k < 20; ++k)
            EXPECT_EQ(r.ReadString(sections[s].toUpper(), QStringLiteral("key%1").arg(k),
                                   QStringLiteral("DEF")),
                      value(s, k))
                << s << " " << k;
    EXPECT_EQ(r.ReadInteger(QStringLiteral("paths"), QStringLiteral("min"), 0), INT_MIN);

    // Each section appears once; besides the keys the file holds only the three headers and the
    // blank lines between sections.
    const QString text = QString::fromStdString(written);
    for (const QString& s : sections) EXPECT_EQ(text.count(u'[' + s + u']'), 1) << s.toStdString();
    // Three headers, two blank lines between them, 3 * 20 keys and the single Min make 66 line
    // ends.
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 3 + 2 + 3 * 20 + 1);

    // Goes backwards and spells the keys in capitals. Each write must find its existing line and
    // keep the file's spelling; a line added, moved or respelled would change the bytes compared
    // below.
    for (int k = 19; k >= 0; --k)
        for (int s = 0; s < sections.size(); ++s)
            r.WriteString(sections[s], QStringLiteral("KEY%1").arg(k), value(s, k));
    EXPECT_EQ(readFile(path), written);
}

// A link to the settings file (as a dotfile manager makes) stays a link; its target changes.
TEST(ProfileFileWrite, SymbolicLinkFollowed) {
    TempDir dir;
    writeFile(dir.file("real.ini"), "[S]\nk=old\n");
    std::filesystem::create_symlink(dir.file("real.ini"), dir.file("app.ini"));
    ProfileFile(q(dir.file("app.ini")))
        .WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("new"));
    // Renaming a new file over the link itself would leave a regular file here and the old text in
    // real.ini. is_symlink looks at the link, not at its target.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("app.ini")));
    EXPECT_EQ(readFile(dir.file("real.ini")), "[S]\nk=new\n");
}

// ---- Replacement, permissions and refusals ------------------------------------------------

// Restores the process's file creation mask when done.
class UmaskGuard {
  public:
    // umask returns the previous mask, so a single call both sets and saves. The mask belongs to
    // the whole process, so other threads creating files while a guard lives would be affected
    // too.
    explicit UmaskGuard(mode_t m) : m_old(::umask(m)) {}
    ~UmaskGuard() { ::umask(m_old); }

  private:
    mode_t m_old;
};

TEST(ProfileFileReplace, NewFileAndDirectoriesOwnerOnlyWhateverTheMask) {
    TempDir dir;
    // A mask of 0 takes no bits away, so the modes checked below are the ones asked for by the
    // code and not the result of a strict mask in the environment.
    UmaskGuard mask(0);
    const std::string path = dir.file("cfg/ruva/app.ini");
    ProfileFile(q(path)).WriteInteger(QStringLiteral("S"), QStringLiteral("k"), 1);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(dir.file("cfg")), 0700u);
    EXPECT_EQ(modeOf(dir.file("cfg/ruva")), 0700u);
    EXPECT_EQ(namesIn(dir.file("cfg/ruva")), std::vector<std::string>{"app.ini"});
}

TEST(ProfileFileReplace, ExistingDirectoryModeKept) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("cfg"));
    ::chmod(dir.file("cfg").c_str(), 0755);
    ProfileFile(q(dir.file("cfg/app.ini")))
        .WriteInteger(QStringLiteral("S"), QStringLiteral("k"), 1);
    // Only directories created by the write get 0700; one that was there before is the user's own
    // choice.
    EXPECT_EQ(modeOf(dir.file("cfg")), 0755u);
}

TEST(ProfileFileReplace, WiderFileBecomesOwnerOnly) {
    TempDir dir;
    const std::string path = dir.file("app.ini");
    writeFile(path, "[S]\nk=1\n");
    ::chmod(path.c_str(), 0666);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // A new file made beside the old one has another inode number, as both exist until the rename.
    // Writing in place would keep the number, and a crash halfway could then lose the settings.
    const ino_t before = st.st_ino;
    ProfileFile(q(path)).WriteInteger(QStringLiteral("S"), QStringLiteral("k"), 2);
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(readFile(path), "[S]\nk=2\n");
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_NE(st.st_ino, before) << "the file was rewritten in place, not replaced";
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"app.ini"});
}

// Root writes through any permission bits, so the cases that depend on them run in a child
// process that has given up root; a file size limit there makes writes fail as on a full disk.
// The body's result comes back through a pipe.
constexpr uid_t kNobody = 65534;

struct Outcome {
    bool ran = false;  // false: running as root and could not give up root
    // Has meaning only if ran is true. It is empty if the child died before it could report.
    std::string text;
};

// fileSizeLimit: bytes a file may grow to in the child (0: no limit).
Outcome asOrdinaryUser(const std::function<std::string()>& body, rlim_t fileSizeLimit = 0) {
    int fds[2];
    // A failed pipe or fork also gives ran == false, so callers skip the test in that case as
    // well.
    if (::pipe(fds) != 0)
        return {};
    // The child works on a copy of the test's memory. What the body changes there is lost; only
    // the files it touches and the text sent through the pipe reach the parent.
    pid_t pid = ::fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        ::close(fds[0]);
        // This mark stands until the body has run and tells the parent that the child could not
        // become an ordinary user. A body must therefore never return just this byte.
        std::string out = "\x01";
        // The order matters: setgroups and setgid need root, so setuid, which gives it up for
        // good, comes last. A process that is not root to begin with skips all three.
        bool ordinary = ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 &&
                                             ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
        if (ordinary && fileSizeLimit) {
            ::signal(SIGXFSZ, SIG_IGN);
            // Writing past this limit raises SIGXFSZ, which by default ends the process. With the
            // signal ignored above, write fails with EFBIG instead and the code under test gets to
            // handle the error. The limit applies to files, not to the pipe.
            rlimit limit{fileSizeLimit, fileSizeLimit};
            ordinary = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
        if (ordinary) {
            // No exception may leave the child, or it would unwind into the copied test runner and
            // a second process would carry on with the tests. For the same reason the child leaves
            // through _exit, which also keeps it from flushing output buffers copied from the
            // parent.
            try {
                out = body();
            } catch (...) {
                out = "unexpected exception";
            }
        }
        ssize_t ignored = ::write(fds[1], out.data(), out.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    // read reports the end only when every write end is closed, so the parent had to close its own
    // copy first or the loop would never finish.
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    // The child is collected only after its output has been read. Waiting first could hang both
    // processes if the text filled the pipe.
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit status is not looked at: a child that crashed leaves an empty text, which matches
    // no outcome the tests expect.
    if (text == "\x01")
        return {};
    return {true, text};
}

// Makes the files under dir belong to the user asOrdinaryUser runs as, and dir reachable.
void handOver(const TempDir& dir) {
    // Without root the child runs as the same user, who already owns the files, and changing the
    // owner would not be permitted.
    if (::geteuid() != 0)
        return;
    ::chmod(dir.path().c_str(), 0711);
    // The iterator does not give the top directory itself, which stays with root. Mode 0711 lets
    // the child pass through it but not create files in it, which is why the tests that use this
    // work in dir/cfg. lchown changes a link rather than its target.
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path()))
        EXPECT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
}

// What writing one key reports: the failure's text, or "written".
std::string writeOutcome(const std::string& path) {
    // Only plat::IoError counts as a refusal. Anything else passes on to asOrdinaryUser, whose
    // "unexpected exception" then fails the comparison.
    try {
        ProfileFile(q(path)).WriteString(QStringLiteral("S"), QStringLiteral("k"),
                                         QStringLiteral("new"));
        return "written";
    } catch (const plat::IoError& e) {
        return e.what();
    }
}

// Windows would refuse to write a read-only file; we replace it, as the new file is renamed over
// it and only the directory has to be writable.
TEST(ProfileFileReplace, ReadOnlyFileInWritableDirectoryReplaced) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("cfg"));
    const std::string path = dir.file("cfg/app.ini");
    writeFile(path, "; kept\n[S]\nk=old\n");
    ::chmod(path.c_str(), 0400);
    // Must come after the last file is made, since files created later would still belong to root.
    // The permission bits set above stay in force for the new owner.
    handOver(dir);
    Outcome o = asOrdinaryUser([&] { return writeOutcome(path); });
    if (!o.ran)
        GTEST_SKIP() << "running as root and cannot give up root: permission bits not in force";
    EXPECT_EQ(o.text, "written");
    EXPECT_EQ(readFile(path), "; kept\n[S]\nk=new\n");
    // The replacement does not take over the old 0400; it gets the same owner-only mode as a new
    // file.
    EXPECT_EQ(modeOf(path), 0600u);
}

struct RefusalCase {
    const char* name;
    // Prepares dir and gives the path to write.
    std::function<std::string(const TempDir&)> prepare;
    // Has a default, so the entries that need no limit can leave it out.
    rlim_t fileSizeLimit = 0;  // bytes a file may grow to; 0: no limit
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// The exact message; the old file (or whatever is at the path) keeps its bytes and mode, and no
// temporary file is left behind.
TEST_P(Refusal, ExactMessageAndNothingChanged) {
    TempDir dir;
    const std::string path = GetParam().prepare(dir);
    const std::string parent = std::filesystem::path(path).parent_path().string();
    const bool oldFile = std::filesystem::is_regular_file(path);
    const std::string oldBytes = oldFile ? readFile(path) : "";
    // Where cfg/ruva is missing or is a plain file, exists and is_directory answer false rather
    // than throw, so those cases record mode 0 and no names.
    const mode_t oldMode = std::filesystem::exists(path) ? modeOf(path) : 0;
    const auto oldNames =
        std::filesystem::is_directory(parent) ? namesIn(parent) : std::vector<std::string>{};
    handOver(dir);

    Outcome o = asOrdinaryUser([&] { return writeOutcome(path); }, GetParam().fileSizeLimit);
    if (!o.ran)
        GTEST_SKIP() << "running as root and cannot give up root: permission bits not in force";
    // The message is the same for every cause and carries the path as it was given, without a
    // system error text.
    EXPECT_EQ(o.text, "Unable to write to " + path);
    if (oldFile) {
        EXPECT_EQ(readFile(path), oldBytes);
        EXPECT_EQ(modeOf(path), oldMode);
    }
    // Gives back the write permission that a case may have taken away; without it an ordinary user
    // could not delete the directory's contents. Listing the names afterwards shows a temporary
    // file that was not removed.
    if (std::filesystem::is_directory(parent)) {
        ::chmod(parent.c_str(), 0700);
        EXPECT_EQ(namesIn(parent), oldNames);
    }
}

// Each case leaves dir/cfg writable unless it takes that away, so each refusal has only the
// cause it names.
const RefusalCase kRefusals[] = {
    {"UnwritableDirectory",
     [](const TempDir& d) {
         // The file is made before its directory is closed. It stays writable at 0600, so the
         // refusal can come only from the directory: 0500 allows looking up and reading, but
         // neither creating nor renaming.
         std::filesystem::create_directory(d.file("cfg"));
         writeFile(d.file("cfg/app.ini"), "; old\n[S]\nk=old\n");
         ::chmod(d.file("cfg/app.ini").c_str(), 0600);
         ::chmod(d.file("cfg").c_str(), 0500);
         return d.file("cfg/app.ini");
     }},
    {"UnwritableDirectoryNoFile",
     [](const TempDir& d) {
         std::filesystem::create_directory(d.file("cfg"));
         ::chmod(d.file("cfg").c_str(), 0500);
         return d.file("cfg/app.ini");
     }},
    {"MissingDirectoryInUnwritableParent",
     [](const TempDir& d) {
         // Here it is creating the directory ruva that fails, before there is any place for a
         // file.
         std::filesystem::create_directory(d.file("cfg"));
         ::chmod(d.file("cfg").c_str(), 0500);
         return d.file("cfg/ruva/app.ini");
     }},
    // Its lines could not be kept, so it is not replaced.
    {"UnreadableOldFile",
     [](const TempDir& d) {
         std::filesystem::create_directory(d.file("cfg"));
         // With mode 0200 the owner may write the file but not read it, and the directory stays
         // writable, so a replacement would succeed if the failed read were ignored.
         writeFile(d.file("cfg/app.ini"), "[S]\nk=old\n");
         ::chmod(d.file("cfg/app.ini").c_str(), 0200);
         return d.file("cfg/app.ini");
     }},
    {"DirectoryAtPath",
     [](const TempDir& d) {
         // A file cannot be renamed over a directory, and the entry inside means that rmdir could
         // not clear it away either.
         std::filesystem::create_directories(d.file("cfg/app.ini/inside"));
         return d.file("cfg/app.ini");
     }},
    {"FileWhereDirectoryShouldBe",
     [](const TempDir& d) {
         std::filesystem::create_directory(d.file("cfg"));
         writeFile(d.file("cfg/ruva"), "not a directory");
         return d.file("cfg/ruva/app.ini");
     }},
    // The new file cannot grow past 64 bytes, as on a full disk: the half-written file goes.
    {"WriteCutShort",
     [](const TempDir& d) {
         std::filesystem::create_directory(d.file("cfg"));
         // 12 bytes, 100 dashes and a line feed make 113. Changing old to new keeps that length,
         // so the write is bound to cross the limit of 64. The parent writes this first file
         // without a limit.
         writeFile(d.file("cfg/app.ini"), "[S]\nk=old\n; " + std::string(100, '-') + "\n");
         return d.file("cfg/app.ini");
     },
     64},
};

INSTANTIATE_TEST_SUITE_P(Cases, Refusal, ::testing::ValuesIn(kRefusals), ByName());

// ---- Where the user's file lives ----------------------------------------------------------

// Sets or clears an environment variable and restores it when done.
class EnvGuard {
  public:
    // Keeps only the pointer to the name, which must outlive the guard; the string literals used
    // here do.
    EnvGuard(const char* name, const char* value) : m_name(name) {
        // qgetenv gives an empty array both for an unset and for an empty variable, so being set
        // is asked separately. Otherwise an unset variable would come back as an empty one.
        if (qEnvironmentVariableIsSet(name))
            m_old = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~EnvGuard() {
        if (m_old)
            qputenv(m_name, *m_old);
        else
            qunsetenv(m_name);
    }

  private:
    const char* m_name;
    std::optional<QByteArray> m_old;
};

struct ConfigPathCase {
    const char* name;
    const char* xdg;  // nullptr: unset
    const char* expected;
};

void PrintTo(const ConfigPathCase& c, std::ostream* os) {
    *os << c.name;
}

class UserConfigPath : public ::testing::TestWithParam<ConfigPathCase> {};

TEST_P(UserConfigPath, FileDirectlyInConfigDirectory) {
    // Fixes the home directory, so the fallback path does not depend on who runs the tests. The
    // guards put both variables back even if the expectation fails.
    EnvGuard home("HOME", "/home/tester");
    EnvGuard xdg("XDG_CONFIG_HOME", GetParam().xdg);
    EXPECT_EQ(ProfileFile::userConfigPath(QStringLiteral("ruva.ini")).toStdString(),
              GetParam().expected);
}

// An unset, empty or relative XDG_CONFIG_HOME falls back to .config under the home directory, and
// a trailing slash is not doubled. None of these directories has to exist, as only the path is
// compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserConfigPath,
    ::testing::Values(ConfigPathCase{"XdgSet", "/srv/conf", "/srv/conf/ruva.ini"},
                      ConfigPathCase{"XdgTrailingSlash", "/srv/conf/", "/srv/conf/ruva.ini"},
                      ConfigPathCase{"XdgUnset", nullptr, "/home/tester/.config/ruva.ini"},
                      ConfigPathCase{"XdgEmpty", "", "/home/tester/.config/ruva.ini"},
                      ConfigPathCase{"XdgRelativeIgnored", "conf",
                                     "/home/tester/.config/ruva.ini"}),
    ByName());

}  // namespace
