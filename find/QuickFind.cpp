// Quick find over the description list.
#include "QuickFind.h"

#include <algorithm>

#include "platform/data/Table.h"
#include "platform/ui/ListBox.h"
#include "store/EntryTable.h"

namespace find {
namespace {

char16_t upperAZ(char16_t c) {
    return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c;
}

bool hasSurrogates(QStringView s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return c.isSurrogate(); });
}

// The start of item (as long as text) against text, both case-folded character by character:
// <0, 0 or >0.
int compareFoldedHead(QStringView item, QStringView text) {
    const qsizetype n = std::min(item.size(), text.size());
    for (qsizetype i = 0; i < n; ++i) {
        if (item[i] == text[i])
            continue;
        const char16_t a = item[i].toCaseFolded().unicode();
        const char16_t b = text[i].toCaseFolded().unicode();
        if (a != b)
            return a < b ? -1 : 1;
    }
    return item.size() < text.size() ? -1 : 0;
}

// A sorted list orders its items by their characters case-folded one by one (ui::ListModel).
// Cutting every item to the length of text keeps that order, so the items whose start equals
// text ignoring case form one run, and a match under the narrower a-to-z folding can only lie
// in it. A typed text with surrogates takes the plain pass (descriptions, being 8-bit code-page
// text, never hold them).
int firstInSortedRun(const std::vector<QString>& items, QStringView text) {
    auto it = std::partition_point(items.begin(), items.end(), [&](const QString& item) {
        return compareFoldedHead(item, text) < 0;
    });
    for (; it != items.end() && compareFoldedHead(*it, text) == 0; ++it)
        if (beginsWithFolded(*it, text))
            return static_cast<int>(it - items.begin());
    return -1;
}

}  // namespace

bool beginsWithFolded(QStringView item, QStringView text) {
    if (text.isEmpty() || item.size() < text.size())
        return false;
    const QChar* a = item.data();
    const QChar* b = text.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        if (upperAZ(a[i].unicode()) != upperAZ(b[i].unicode()))
            return false;
    return true;
}

int firstPrefixMatchScan(const std::vector<QString>& items, QStringView text) {
    if (text.isEmpty())
        return -1;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (beginsWithFolded(items[i], text))
            return static_cast<int>(i);
    return -1;
}

int firstPrefixMatch(const ui::ListBox& list, QStringView text) {
    if (text.isEmpty())
        return -1;
    const auto* model = qobject_cast<const ui::ListModel*>(list.model());
    if (!model) {
        const QStringList all = list.items();
        return firstPrefixMatchScan(std::vector<QString>(all.begin(), all.end()), text);
    }
    if (!model->sorted || hasSurrogates(text))
        return firstPrefixMatchScan(model->items, text);
    return firstInSortedRun(model->items, text);
}

void QuickFind(ui::ListBox& list, data::Table& table, const QString& text) {
    if (list.count() == 0)
        return;  // nothing to select, and nothing to show
    const int match = firstPrefixMatch(list, text);
    list.setItemIndex(match < 0 ? 0 : match);
    table.setIndexName(store::kDescriptionIndex);
    table.FindKey(list.item(list.ItemIndex()));
}

}  // namespace find
