// The program's command line and a start without a display, run as a real process: what it
// prints, its exit status, that it was not killed by a signal, and that it left no file behind
// in its directory or in the home directory.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QStringList>

#include "support/TempDir.h"

namespace {

// Runs the built program once per case in a fresh working directory and a fresh home, then
// compares what came back with the case's expectations. A case's arguments and environment changes
// go into runProgram, which waits for the process to end and hands back an Outcome. The checks
// then read that Outcome and list both directories, which must still be empty. The table of cases
// at the end covers help, version, rejected arguments and starts where no display can be reached.
struct Outcome {
    int status = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// Runs the program in cwd with HOME in home; unset names variables to remove, set adds some.
Outcome runProgram(const QStringList& args, const QString& cwd, const QString& home,
                   const QStringList& unset, const QStringList& set) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    // Without these two, the settings location follows HOME, which is why the help text can be
    // expected to name /home/.config/ruva.ini.
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}) env.remove(QString::fromLatin1(v));
    // Removal comes before setting, so a case can clear all of kNoDisplay and still put one of its
    // variables back, as the xcb case does with QT_QPA_PLATFORM.
    for (const QString& v : unset) env.remove(v);
    // Splits at the first equals sign only: "DISPLAY=:987" gives DISPLAY and ":987", and a value
    // may itself contain further equals signs.
    for (const QString& kv : set) env.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(cwd);
    p.start(QStringLiteral(RUVA_EXE), args);
    // A program that reads standard input meets its end at once instead of waiting for input.
    p.closeWriteChannel();
    // A start that wrongly succeeds would sit in its window for ever. After 30 seconds it is
    // killed, which counts as a crash exit, so the test fails instead of hanging.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
    }
    // The exit code means nothing after a crash, so the crash is carried separately.
    return Outcome{p.exitCode(), p.exitStatus() == QProcess::CrashExit,
                   QString::fromLocal8Bit(p.readAllStandardOutput()),
                   QString::fromLocal8Bit(p.readAllStandardError())};
}

// Hidden is needed to see names such as .config, and leaving out the dot entries makes an
// untouched directory give an empty list.
QStringList everythingIn(const QString& dir) {
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                               QDir::NoDotAndDotDot);
}

const QStringList kNoDisplay = {QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY"),
                                QStringLiteral("QT_QPA_PLATFORM")};

struct Case {
    const char* name;
    QStringList args;
    QStringList unset;
    QStringList set;
    int status;
    const char* outHas;  // on standard output ("" for nothing at all)
    const char* errHas;  // on standard error, as its one line or within the usage
    bool errOneLine;
};

// GoogleTest finds this by its argument type and prints the case's name in place of the raw bytes
// of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, AnswersAndTouchesNoFile) {
    const Case& c = GetParam();
    testing_support::TempDir tmp;
    const QString cwd = QString::fromStdString(tmp.file("work"));
    const QString home = QString::fromStdString(tmp.file("home"));
    // The process cannot start in a working directory that does not exist yet.
    QDir().mkpath(cwd);
    QDir().mkpath(home);

    const Outcome r = runProgram(c.args, cwd, home, c.unset, c.set);
    EXPECT_FALSE(r.crashed) << "ended by a signal; stderr: " << r.err.toStdString();
    EXPECT_EQ(r.status, c.status) << r.err.toStdString();
    if (*c.outHas == '\0') {
        EXPECT_EQ(r.out, QString()) << "printed on standard output";
    } else {
        // This is a substring match, but "Ruva 3.0\n" includes the line end, so "Ruva 3.0.1" would
        // not pass.
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.outHas))) << r.out.toStdString();
    }
    // Empty text demands silence here too, so a stray warning fails the help and version cases.
    if (*c.errHas == '\0') {
        EXPECT_EQ(r.err, QString());
    } else {
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.errHas))) << r.err.toStdString();
    }
    if (c.errOneLine) {
        // Counts line ends, so the message must also finish with one: text without it counts 0 and
        // fails.
        EXPECT_EQ(r.err.count(u'\n'), 1) << "not one line: " << r.err.toStdString();
    }
    EXPECT_EQ(everythingIn(cwd), QStringList()) << "left files in its directory";
    EXPECT_EQ(everythingIn(home), QStringList()) << "left files in the home directory";
}

const QString kHelp = QStringLiteral("--help");
const QString kVersion = QStringLiteral("--version");

// The name of a case becomes the last part of the test's name, so it must be unique and free of
// spaces and punctuation. Cases about a missing display clear kNoDisplay first, or the desktop
// running the tests would decide the result.
INSTANTIATE_TEST_SUITE_P(
    Program, CommandLine,
    ::testing::Values(
        Case{"Help", {kHelp}, {}, {}, 0, "Usage: ruva [--help | --version]", "", false},
        // The places of the table and the settings, so a user can find them.
        Case{"HelpNamesThePlaces", {kHelp}, {}, {}, 0, "/home/.config/ruva.ini", "", false},
        Case{"HelpWithoutDisplay", {kHelp}, kNoDisplay, {}, 0, "RUVA_DB.DBF", "", false},
        Case{"Version", {kVersion}, {}, {}, 0, "Ruva 3.0\n", "", false},
        Case{"VersionWithoutDisplay", {kVersion}, kNoDisplay, {}, 0, "Ruva 3.0\n", "", false},
        Case{"UnknownOption",
             {QStringLiteral("-x")},
             {},
             {},
             2,
             "",
             "unexpected argument '-x'",
             false},
        Case{"QtsOwnOption",
             {QStringLiteral("-platform"), QStringLiteral("offscreen")},
             {},
             {},
             2,
             "",
             "Usage: ruva",
             false},
        Case{"AFileName",
             {QStringLiteral("RUVA_DB.DBF")},
             {},
             {},
             2,
             "",
             "unexpected argument 'RUVA_DB.DBF'",
             false},
        Case{"OptionThenMore",
             {kHelp, QStringLiteral("extra")},
             {},
             {},
             2,
             "",
             "unexpected argument 'extra'",
             false},
        Case{"EmptyArgument", {QString()}, {}, {}, 2, "", "Usage: ruva", false},
        Case{"NoDisplaySet", {}, kNoDisplay, {}, 2, "", "no display is set", true},
        Case{"UnreachableXDisplay",
             {},
             kNoDisplay,
             {QStringLiteral("DISPLAY=:987")},
             2,
             "",
             "the X display \":987\"",
             true},
        Case{"PlatformThatCannotStart",
             {},
             kNoDisplay,
             {QStringLiteral("QT_QPA_PLATFORM=xcb")},
             2,
             "",
             "\"xcb\" (QT_QPA_PLATFORM) could not be started",
             true}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
