// ruva-check's progress line: on a terminal standard error shows each piece of work as it runs
// and clears the line before the end; to a pipe it says nothing. Run as a real process on a
// real table whose index must be checked at open, with standard error on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <string>

#include "support/EntryFixture.h"

namespace {

using testing_support::TempDir;

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string drain(int fd) {
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            break;  // a pseudo-terminal ends with EIO once the child has gone
        text.append(buf, static_cast<std::size_t>(n));
    }
    return text;
}

// Runs ruva-check DIR with standard output on a pipe and standard error on a terminal or a pipe.
Outcome runCheck(const std::string& dir, bool errOnTerminal) {
    int outPipe[2], errRead = -1, errWrite = -1;
    EXPECT_EQ(::pipe(outPipe), 0);
    if (errOnTerminal) {
        EXPECT_EQ(::openpty(&errRead, &errWrite, nullptr, nullptr, nullptr), 0);
    } else {
        int p[2];
        EXPECT_EQ(::pipe(p), 0);
        errRead = p[0];
        errWrite = p[1];
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errWrite, STDERR_FILENO);
        ::close(outPipe[0]);
        ::close(errRead);
        ::execl(RUVA_CHECK_EXE, RUVA_CHECK_EXE, dir.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errWrite);
    Outcome o;
    o.out = drain(outPipe[0]);
    o.err = drain(errRead);
    ::close(outPipe[0]);
    ::close(errRead);
    int st = 0;
    ::waitpid(pid, &st, 0);
    o.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return o;
}

class CheckProgress : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        testing_support::createEntryTable(m_dir.path());
        auto t = testing_support::openEntryTable(m_dir.path());
        for (int i = 0; i < 100; ++i)
            testing_support::addEntry(
                *t,
                {QStringLiteral("entry %1").arg(i), {}, {}, {}, {}, {}, QStringLiteral("text")});
        t.reset();
        // Written by another program since: the check at open compares index and records.
        const std::string dbf = m_dir.file("ruva_db.dbf");
        struct stat st {};
        ASSERT_EQ(::stat(dbf.c_str(), &st), 0);
        utimbuf times{st.st_atime, st.st_mtime + 10};
        ASSERT_EQ(::utime(dbf.c_str(), &times), 0);
    }
    TempDir m_dir;
};

TEST_P(CheckProgress, ShowsOnATerminalOnly) {
    const bool terminal = GetParam();
    const Outcome o = runCheck(m_dir.path(), terminal);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_NE(o.out.find("consistent\n"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("ruva-check:"), std::string::npos) << "progress on standard output";
    if (!terminal) {
        EXPECT_EQ(o.err, "");
        return;
    }
    for (const char* work : {"\r\033[Kruva-check: checking the index...",
                             "\r\033[Kruva-check: checking the records..."})
        EXPECT_NE(o.err.find(work), std::string::npos)
            << "no line for " << work + 4 << " in " << o.err;
    EXPECT_NE(o.err.find("  0%"), std::string::npos) << o.err;
    const std::string cleared = "\r\033[K";
    ASSERT_GE(o.err.size(), cleared.size());
    EXPECT_EQ(o.err.substr(o.err.size() - cleared.size()), cleared) << "the line is left standing";
}

INSTANTIATE_TEST_SUITE_P(Tool, CheckProgress, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Terminal" : "Pipe");
                         });

}  // namespace
