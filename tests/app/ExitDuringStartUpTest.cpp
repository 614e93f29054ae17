// Exit while the start-up refill still runs, before the message loop has ever run: every way
// out ends the process there and then with status 1, the settings written and the index left
// marked clean, so the next start need not check it. Each case runs the program's main window in
// a child process, which must not come back from its creation sequence.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <functional>

#include "app/Ruvar1.h"
#include "platform/dbase/Progress.h"
#include "platform/ui/Application.h"
#include "support/EntryFixture.h"

using namespace testing_support;

namespace {

struct ExitWay {
    const char* name;
    void (*take)(TRuvaForm&);
};
const ExitWay kExitWays[] = {
    {"ExitButton", [](TRuvaForm& f) { f.ExitButton->click(); }},
    {"Esc", [](TRuvaForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
    {"CloseBox", [](TRuvaForm& f) { f.close(); }},
    {"ExitSpeedButton", [](TRuvaForm& f) { f.ExitSpeedButton->click(); }},
};

// The child: the program over the table in $RUVA_EXIT_DIR, with its own way of ending, takes
// the way out named by $RUVA_EXIT_WAY as soon as the refill is under way (it disables the list).
TEST(ExitChild, DISABLED_ExitDuringStartUp) {
    const std::string dir = qEnvironmentVariable("RUVA_EXIT_DIR").toStdString();
    const QString wayName = qEnvironmentVariable("RUVA_EXIT_WAY");
    ASSERT_FALSE(dir.empty());
    const ExitWay* way = nullptr;
    for (const ExitWay& w : kExitWays)
        if (wayName == QLatin1String(w.name))
            way = &w;
    ASSERT_NE(way, nullptr);
    data::setStartupDirectory(dir);
    ui::Application::setTitle(QStringLiteral("Ruva 3.0"));
    ui::setMessageBoxAnswerer([](const QString& text, const QString&) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return ui::MsgResult::Ok;
    });
    TRuvaForm form;
    form.settingsPath = QString::fromStdString(dir + "/ruva.ini");
    form.refillSliceMs = 0;
    std::function<void()> wait = [&] {
        if (form.DescriptionList->isEnabled()) {
            QTimer::singleShot(0, &form, wait);
            return;
        }
        form.activateWindow();
        way->take(form);
    };
    QTimer::singleShot(0, &form, wait);
    ui::Application::guard([&] { form.FormCreate(); });
    std::fprintf(stderr, "the creation sequence came back\n");
}

TEST(Shutdown, ExitDuringTheStartUpRefillEndsTheProcessAtOnce) {
    for (const ExitWay& way : kExitWays) {
        TempDir dir;
        createEntryTable(dir.path());
        {
            auto t = openEntryTable(dir.path());
            for (int i = 0; i < 200; ++i) addEntry(*t, {QStringLiteral("entry %1").arg(i)});
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("RUVA_EXIT_DIR"), QString::fromStdString(dir.path()));
        env.insert(QStringLiteral("RUVA_EXIT_WAY"), QLatin1String(way.name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=ExitChild.DISABLED_ExitDuringStartUp")});
        ASSERT_TRUE(child.waitForStarted()) << way.name;
        const bool ended = child.waitForFinished(60000);
        const QString output = QString::fromLocal8Bit(child.readAll());
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        ASSERT_TRUE(ended) << way.name << ": the program went on running\n" << output.toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << way.name;
        EXPECT_EQ(child.exitCode(), 1) << way.name << "\n" << output.toStdString();
        EXPECT_FALSE(output.contains(QStringLiteral("came back"))) << way.name;
        QFile ini(QString::fromStdString(dir.file("ruva.ini")));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly)) << way.name;
        EXPECT_TRUE(ini.readAll().contains("WinState=0")) << way.name;
        // The entry shown was written back at shutdown: the index took the change, and the note
        // beside it says so, so the next open trusts it without a check.
        bool indexWork = false;
        {
            db::ProgressScope listen([&](db::Work work, std::uint64_t, std::uint64_t) {
                indexWork |= work == db::Work::CheckIndex || work == db::Work::RebuildIndex;
            });
            auto t = openEntryTable(dir.path());
            EXPECT_EQ(t->RecordCount(), 200) << way.name;
        }
        EXPECT_FALSE(indexWork) << way.name << ": the next open had to check the index";
    }
}

}  // namespace
