// Two programs on one table directory at the same time: the locks keep every entry of both.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "platform/data/Table.h"
#include "store/EntryTable.h"
#include "support/EntryFixture.h"

using namespace testing_support;

namespace {

// Each child process appends its entries and changes each one straight after adding it; the parent
// then verifies the count, the index and the files.
TEST(TwoPrograms, ConcurrentAppendsAndChangesAreAllKept) {
    TempDir dir;
    createEntryTable(dir.path());
    constexpr int kEach = 150;
    pid_t kids[2];
    for (int k = 0; k < 2; ++k) {
        kids[k] = ::fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] == 0) {
            int status = 0;
            try {
                // Opened after the fork, so each process has its own table object and the parent
                // holds none meanwhile.
                auto t = openEntryTable(dir.path());
                for (int i = 0; i < kEach; ++i) {
                    addEntry(*t, {QStringLiteral("p%1 entry %2").arg(k).arg(i),
                                  QStringLiteral("p%1").arg(k),
                                  {},
                                  {},
                                  {},
                                  {},
                                  QStringLiteral("text %1 of program %2").arg(i).arg(k)});
                    t->Edit();
                    // Written in lower case but expected as "CHANGED " below: the text of this
                    // field comes back in capitals.
                    t->FieldByName(QStringLiteral("Key2"))
                        .setText(QStringLiteral("changed %1").arg(i));
                    t->Post();
                }
            } catch (...) {
                // No exception may leave the child, or it would carry on running the parent's
                // tests; the failure travels as exit status instead.
                status = 1;
            }
            ::_exit(status);
        }
    }
    for (pid_t kid : kids) {
        int st = 0;
        ::waitpid(kid, &st, 0);
        // A child killed by a signal fails here too, not just one that reports status 1.
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    }
    auto t = openEntryTable(dir.path(), true);
    EXPECT_EQ(t->RecordCount(), 2 * kEach);
    std::set<QString> seen;
    t->setIndexName(store::kDescriptionIndex);
    for (t->First(); !t->Eof(); t->Next()) {
        seen.insert(t->FieldByName(QStringLiteral("Descriptio")).Text());
        EXPECT_TRUE(
            t->FieldByName(QStringLiteral("Key2")).Text().startsWith(QStringLiteral("CHANGED ")));
    }
    // Descriptions differ by program and number, so 300 distinct ones mean that the index walk
    // reached every entry.
    EXPECT_EQ(seen.size(), std::size_t(2 * kEach));
    // Closes the parent's table before the consistency check.
    t.reset();
    std::string report;
    EXPECT_EQ(runCheck(dir.path(), &report), 0) << report;
}

}  // namespace
