// A description list refill that runs out of memory: whichever of its larger allocations fails
// (the list's own, the table's buffers), the list comes back enabled holding descriptions it
// read, and the message says what happened. (Small allocations inside the toolkit's event
// handling cannot fail without ending the program in any case.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "app/Ruvar1.h"
#include "platform/ui/Application.h"
#include "support/EntryFixture.h"
#include "support/ForeignWriter.h"

namespace {

// -1: no allocation fails; n >= 0: the allocation of kLarge bytes or more after n more such
// fails, once.
std::atomic<long> g_failAfter{-1};
constexpr std::size_t kLarge = 4096;

void* allocate(std::size_t n) {
    long left = n >= kLarge ? g_failAfter.load() : -1;
    while (left >= 0 && !g_failAfter.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) {
    return allocate(n);
}
void* operator new[](std::size_t n) {
    return allocate(n);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace testing_support;

TEST(RefillOutOfMemory, LeavesTheListEnabledHoldingWhatItRead) {
    TempDir dir;
    createEntryTable(dir.path());
    QStringList all;
    {
        auto t = openEntryTable(dir.path());
        for (int i = 0; i < 3000; ++i) {
            all << QStringLiteral("entry %1").arg(i, 4, 10, QLatin1Char('0'));
            addEntry(*t, {all.back()});
        }
    }
    data::setStartupDirectory(dir.path());
    QStringList errors;
    ui::Application::setErrorSink([&](const QString& m) { errors << m; });
    TRuvaForm form;
    form.settingsPath = QString::fromStdString(dir.file("ruva.ini"));
    form.exitProgram = [](int) {};
    ui::Application::guard([&] { form.FormCreate(); });
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    form.refillSliceMs = 1 << 30;  // no turn for the message loop in between

    int failed = 0;
    for (long k = 0;; ++k) {
        errors.clear();
        foreignTouch(dir.file("ruva_db.dbf"));  // another program wrote: the table is read whole
        g_failAfter = k;
        ui::Application::guard([&] { form.RefillDescriptionList(); });
        const bool hit = g_failAfter.load() < 0;
        g_failAfter = -1;
        SCOPED_TRACE(k);
        ASSERT_TRUE(form.DescriptionList->isEnabled());
        EXPECT_FALSE(form.VelloInitTable.Active());
        for (const QString& item : form.DescriptionList->items())
            ASSERT_TRUE(all.contains(item)) << item.toStdString();
        if (!hit) {
            EXPECT_TRUE(errors.isEmpty());
            EXPECT_EQ(form.DescriptionList->count(), 3000);
            break;
        }
        ++failed;
        for (const QString& e : errors)
            EXPECT_FALSE(e.contains(QStringLiteral("bad_alloc"))) << e.toStdString();
    }
    EXPECT_GE(failed, 4);
    ui::Application::setErrorSink(nullptr);
}

}  // namespace
