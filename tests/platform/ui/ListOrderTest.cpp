// The sorted list's bulk sort and its one-item changes keep the list's order exactly: letter case
// ignored first, then the texts as they are. The texts cross the length at which the sort stops
// comparing numbers and starts comparing bytes, hold characters of every width (one, two and
// three bytes folded, surrogate pairs), NULs and folds that change letters (ß, the Kelvin sign),
// and come in numbers that sort on several threads. The same order over code-page bytes agrees
// with it on every pair of a set of texts made of the bytes where the two could part.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "platform/core/CodePage.h"
#include "platform/core/ListOrder.h"
#include "platform/ui/ListBox.h"

namespace {

QString u(const char* s) {
    return QString::fromUtf8(s);
}

std::vector<QString> randomTexts(std::size_t n, std::uint32_t seed) {
    const QString alphabet = u("aAbBzZ \xc3\x84\xc3\xa4\xc3\x9f\xce\xa9\xcf\x89\xe2\x82\xac"
                               "\xe2\x84\xaa\xf0\x9f\x98\x80") +
                             QChar(0) + QChar(0xE000);
    std::mt19937 rng(seed);
    std::vector<QString> out;
    out.reserve(n);
    // A shared start of 14 to 18 characters makes many texts differ only past it.
    const QString stems[] = {QString(), u("server login a"), u("Server Login AB-"),
                             u("SERVER LOGIN ABC-d")};
    for (std::size_t i = 0; i < n; ++i) {
        QString s = stems[rng() % 4];
        for (int k = static_cast<int>(rng() % 8); k > 0; --k)
            s += alphabet.at(static_cast<int>(rng() % static_cast<unsigned>(alphabet.size())));
        out.push_back(s);
    }
    return out;
}

TEST(ListOrder, TheBulkSortGivesTheListOrder) {
    for (std::size_t n : {std::size_t(2), std::size_t(1000), std::size_t(200000)}) {
        SCOPED_TRACE(n);
        std::vector<QString> texts = randomTexts(n, static_cast<std::uint32_t>(n));
        std::vector<QString> want = texts;
        std::sort(want.begin(), want.end(), plat::listLess);
        ui::ListModel::sortItems(texts);
        ASSERT_EQ(texts, want);
    }
}

TEST(ListOrder, AddingAndRemovingOneItemKeepsTheOrder) {
    ui::ListBox list;
    list.setSorted(true);
    list.setItems(randomTexts(500, 7));
    std::mt19937 rng(11);
    for (const QString& s : randomTexts(300, 8)) {
        if (rng() % 3 == 0 && list.count() > 0) {
            const QString gone = list.item(static_cast<int>(rng() % list.count()));
            ASSERT_TRUE(list.removeOne(gone));
        }
        list.add(s);
    }
    ASSERT_FALSE(list.removeOne(u("not in the list")));
    const QStringList items = list.items();
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(), plat::listLess));
    EXPECT_EQ(list.count(), items.size());
}

// Letters in both cases, the bytes between Z and a, blank, digit, NUL, accented letters of both
// cases and their folds, the euro sign, and bytes that some code page leaves unassigned.
std::vector<std::string> byteTexts(std::uint32_t seed) {
    const std::string alphabet("aAzZ_[` 0\0\xC4\xE4\xDF\x80\x81\x8D\x9A\x8A\xE9\xC9\xFF", 21);
    std::mt19937 rng(seed);
    std::vector<std::string> out = {std::string(), "a",        "A",   "ab",
                                    "aB",          "de Vries", "DKB", "Deutsche"};
    while (out.size() < 400) {
        std::string s = rng() % 2 ? "Phone " : "";
        for (int k = static_cast<int>(rng() % 6); k > 0; --k)
            s += alphabet[rng() % alphabet.size()];
        out.push_back(s);
    }
    return out;
}

TEST(ListOrder, TheByteOrderOfACodePageIsTheListOrderOfItsTexts) {
    for (const plat::CodePage* cp :
         {&plat::CodePage::cp1252(), &plat::CodePage::cp437(), &plat::CodePage::cp850()}) {
        SCOPED_TRACE(cp->number());
        const plat::ListByteOrder order(*cp);
        const std::vector<std::string> texts = byteTexts(static_cast<std::uint32_t>(cp->number()));
        for (const std::string& a : texts)
            for (const std::string& b : texts)
                ASSERT_EQ(order.less(a, b), plat::listLess(cp->decode(a), cp->decode(b)))
                    << '"' << a << "\" against \"" << b << '"';
    }
}

}  // namespace
