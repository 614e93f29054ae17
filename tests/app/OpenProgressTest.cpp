// The progress window of the work at open, on a real table whose index must be rebuilt: what it
// shows while the table opens (title, what is done, a gauge painted further and further), that
// short work shows nothing, and that it is gone once the table is open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>

#include <cstdio>
#include <vector>

#include "app/OpenProgress.h"
#include "platform/ui/Application.h"
#include "platform/ui/Gauge.h"
#include "platform/ui/ProgressWindow.h"
#include "support/EntryFixture.h"

namespace {

using namespace std::chrono_literals;
using testing_support::TempDir;

// What the screen showed of the progress window: the gauge's value at each paint.
class PaintWatch : public QObject {
  public:
    PaintWatch() { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            if (auto* g = qobject_cast<ui::Gauge*>(o))
                if (auto* w = dynamic_cast<ui::ProgressWindow*>(g->window())) {
                    painted.push_back(g->Progress());
                    title = w->windowTitle();
                    text = w->text();
                }
        return false;
    }
    std::vector<int> painted;
    QString title, text;
};

void makeTable(const std::string& dir, bool dropIndex) {
    testing_support::createEntryTable(dir);
    {
        auto t = testing_support::openEntryTable(dir);
        for (int i = 0; i < 120; ++i)
            testing_support::addEntry(*t, {QStringLiteral("entry %1").arg(i),
                                           QStringLiteral("K"),
                                           {},
                                           {},
                                           {},
                                           {},
                                           QStringLiteral("text")});
    }
    if (dropIndex) {
        ASSERT_EQ(std::remove((dir + "/ruva_db.mdx").c_str()), 0);
    }
}

struct Case {
    const char* name;
    bool dropIndex;
    std::chrono::milliseconds delay;
    bool windowShows;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class OpenProgressWindow : public ::testing::TestWithParam<Case> {};

TEST_P(OpenProgressWindow, ShowsLongWorkOnly) {
    const Case& c = GetParam();
    ui::Application::setTitle(QStringLiteral("Ruva 3.0"));
    TempDir dir;
    makeTable(dir.path(), c.dropIndex);

    PaintWatch watch;
    {
        app::OpenProgress progress(QStringLiteral("RUVA_DB.DBF"), c.delay, 0ms);
        auto t = testing_support::openEntryTable(dir.path());
        EXPECT_EQ(t->RecordCount(), 120);
        if (progress.window()) {
            EXPECT_FALSE(progress.window()->isVisible()) << "still shown after the work";
        }
        EXPECT_EQ(progress.window() != nullptr, c.windowShows);
    }
    if (!c.windowShows) {
        EXPECT_TRUE(watch.painted.empty());
        return;
    }
    EXPECT_EQ(watch.title, QStringLiteral("Ruva 3.0"));
    EXPECT_EQ(watch.text, QStringLiteral("Rebuilding the index of RUVA_DB.DBF…"));
    ASSERT_GE(watch.painted.size(), 3u);
    for (std::size_t i = 1; i < watch.painted.size(); ++i)
        EXPECT_GE(watch.painted[i], watch.painted[i - 1]) << "the gauge went back";
    EXPECT_LT(watch.painted.front(), 500);
    EXPECT_GT(watch.painted.back(), 500) << "the gauge did not move on";
}

INSTANTIATE_TEST_SUITE_P(App, OpenProgressWindow,
                         ::testing::Values(Case{"RebuildLongerThanTheDelay", true, 0ms, true},
                                           Case{"RebuildShorterThanTheDelay", true, 60s, false},
                                           Case{"NothingToDo", false, 0ms, false}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

TEST(OpenProgressWindowAfterwards, NoLongerListens) {
    { app::OpenProgress progress(QStringLiteral("RUVA_DB.DBF"), 0ms, 0ms); }
    // Work after the scope ended reaches nobody (and does not touch a freed window).
    db::ProgressReporter r(db::Work::CheckTable, 10);
    r.advance(5);
    SUCCEED();
}

}  // namespace
