// The list box and its model.
#include "ListBox.h"

#include <QKeyEvent>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <thread>

#include "platform/core/Error.h"
#include "platform/core/ListOrder.h"
#include "platform/core/ParallelSort.h"

namespace ui {

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items.size());
}

QModelIndex ListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || column != 0 || parent.isValid() || row >= static_cast<int>(items.size()))
        return {};
    return createIndex(row, 0);
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(items.size()))
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return items[static_cast<std::size_t>(index.row())];
    return {};
}

static inline char16_t foldedChar(QChar c) {
    return plat::listFoldedChar(c);
}

static bool itemLess(const QString& a, const QString& b) {
    return plat::listLess(a, b);
}

int ListModel::insertSorted(const QString& s) {
    int row;
    if (sorted) {
        auto it = std::upper_bound(items.begin(), items.end(), s, itemLess);
        row = static_cast<int>(it - items.begin());
        beginInsertRows({}, row, row);
        items.insert(it, s);
    } else {
        row = static_cast<int>(items.size());
        beginInsertRows({}, row, row);
        items.push_back(s);
    }
    endInsertRows();
    return row;
}

// Freeing a million strings takes a good part of a refill: a big list that is replaced is let
// go on a thread of its own, so the window does not wait for it. Below this many, freeing takes
// a few milliseconds, a pause nobody notices (100,000 descriptions of 30 characters: 2 to 3 ms;
// a million: 22 ms).
constexpr std::size_t kFreeOnThreadFrom = 100000;

static void releaseLater(std::vector<QString>& old) {
    if (old.size() < kFreeOnThreadFrom) {
        old.clear();
        return;
    }
    std::thread([gone = std::move(old)]() mutable { gone.clear(); }).detach();
    old = {};
}

bool ListModel::removeOne(const QString& s) {
    std::vector<QString>::iterator it;
    if (sorted) {
        it = std::lower_bound(items.begin(), items.end(), s, itemLess);
        if (it == items.end() || *it != s)
            return false;
    } else {
        it = std::find(items.begin(), items.end(), s);
        if (it == items.end())
            return false;
    }
    const int row = static_cast<int>(it - items.begin());
    beginRemoveRows({}, row, row);
    items.erase(it);
    endRemoveRows();
    return true;
}

namespace {

// A folded character in as few bytes as its value needs, in the manner of UTF-8: plain memcmp
// of two such strings orders them as their folded characters do, and ASCII text takes one byte
// a character.
inline std::size_t foldedLength(char16_t f) {
    return f < 0x80 ? 1 : f < 0x800 ? 2 : 3;
}
inline char* putFolded(char* out, char16_t f) {
    if (f < 0x80) {
        *out++ = static_cast<char>(f);
    } else if (f < 0x800) {
        *out++ = static_cast<char>(0xC0 | (f >> 6));
        *out++ = static_cast<char>(0x80 | (f & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (f >> 12));
        *out++ = static_cast<char>(0x80 | ((f >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (f & 0x3F));
    }
    return out;
}

using plat::inParts;

}  // namespace

namespace {

// What the sort moves about for one item: the first 16 bytes of its folded text (zero-padded)
// as two numbers that compare as the bytes do, and where the rest lies.
struct SortKey {
    std::uint64_t head0, head1;
    std::uint32_t item;
    std::uint32_t rest;  // offset of the item's full folded length and the bytes past the head
};
constexpr std::size_t kHead = 16;

inline std::uint64_t bigEndian(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

void ListModel::sortItems(std::vector<QString>& values) {
    const std::size_t n = values.size();
    if (n < 2)
        return;
    // Every item folded once; the head of its folding goes into its key, and only what follows
    // (with the folding's full length before it) into one shared buffer. Folding is done on
    // several threads, each part's bytes at their place.
    std::vector<std::uint32_t> restSize(n + 1);
    plat::inParts(n, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t i = lo; i < hi; ++i) {
            std::size_t len = 0;
            for (QChar c : values[i]) len += foldedLength(foldedChar(c));
            restSize[i + 1] = static_cast<std::uint32_t>(4 + (len > kHead ? len - kHead : 0));
        }
    });
    restSize[0] = 0;
    for (std::size_t i = 0; i < n; ++i) restSize[i + 1] += restSize[i];
    std::string rests(restSize[n], '\0');
    std::vector<SortKey> keys(n);
    plat::inParts(n, [&](std::size_t lo, std::size_t hi) {
        std::string folded;
        for (std::size_t i = lo; i < hi; ++i) {
            folded.assign(values[i].size() * 3 + kHead, '\0');
            char* end = folded.data();
            for (QChar c : values[i]) end = putFolded(end, foldedChar(c));
            const auto len = static_cast<std::uint32_t>(end - folded.data());
            const auto* head = reinterpret_cast<const unsigned char*>(folded.data());
            char* rest = rests.data() + restSize[i];
            std::memcpy(rest, &len, 4);
            if (len > kHead)
                std::memcpy(rest + 4, folded.data() + kHead, len - kHead);
            keys[i] = SortKey{bigEndian(head), bigEndian(head + 8), static_cast<std::uint32_t>(i),
                              restSize[i]};
        }
    });
    std::vector<std::uint32_t>().swap(restSize);
    const char* base = rests.data();
    auto less = [&](const SortKey& x, const SortKey& y) {
        if (x.head0 != y.head0)
            return x.head0 < y.head0;
        if (x.head1 != y.head1)
            return x.head1 < y.head1;
        std::uint32_t lx, ly;
        std::memcpy(&lx, base + x.rest, 4);
        std::memcpy(&ly, base + y.rest, 4);
        if (lx > kHead && ly > kHead) {
            int c = std::memcmp(base + x.rest + 4, base + y.rest + 4, std::min(lx, ly) - kHead);
            if (c != 0)
                return c < 0;
        }
        if (lx != ly)
            return lx < ly;
        return QString::compare(values[x.item], values[y.item], Qt::CaseSensitive) < 0;
    };
    plat::parallelSort(keys, less);
    std::string().swap(rests);
    // The items gathered in their order on several threads (the keys and the buffer gone by
    // now make room for the second vector).
    std::vector<QString> sorted(n);
    plat::inParts(n, [&](std::size_t lo, std::size_t hi) {
        for (std::size_t k = lo; k < hi; ++k) sorted[k] = std::move(values[keys[k].item]);
    });
    std::vector<SortKey>().swap(keys);
    values.swap(sorted);
}

void ListModel::resetTo(std::vector<QString> values, bool alreadySorted) {
    beginResetModel();
    releaseLater(items);
    if (sorted && !alreadySorted)
        sortItems(values);
    items = std::move(values);
    endResetModel();
}

std::vector<QString> ListModel::takeAll() {
    beginResetModel();
    std::vector<QString> old;
    old.swap(items);
    endResetModel();
    return old;
}

ListBox::ListBox(QWidget* parent) : QListView(parent), m_model(new ListModel(this)) {
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The user's choice is a change of the selection: the current item that the view sets when
    // it merely takes the focus selects nothing and so runs nothing.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_byProgram || ItemIndex() < 0)
            return;
        if (OnClick)
            OnClick();
    });
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex&) {
        if (OnDoubleClick)
            OnDoubleClick();
    });
}

void ListBox::setSorted(bool on) {
    if (on == m_model->sorted)
        return;
    std::vector<QString> v = m_model->items;
    m_model->sorted = on;
    m_model->resetTo(std::move(v));
}

QString ListBox::item(int i) const {
    if (i < 0 || i >= count())
        throw plat::ListError("List index out of bounds");
    return m_model->items[static_cast<std::size_t>(i)];
}

QStringList ListBox::items() const {
    QStringList out;
    out.reserve(count());
    for (const QString& s : m_model->items) out.append(s);
    return out;
}

int ListBox::add(const QString& s) {
    return m_model->insertSorted(s);
}

void ListBox::setItems(std::vector<QString> values, bool alreadySorted) {
    m_byProgram = true;
    m_model->resetTo(std::move(values), alreadySorted);
    m_byProgram = false;
}

bool ListBox::removeOne(const QString& s) {
    m_byProgram = true;
    const bool removed = m_model->removeOne(s);
    m_byProgram = false;
    return removed;
}

void ListBox::clear() {
    setItems({});
}

std::vector<QString> ListBox::takeItems() {
    m_byProgram = true;
    std::vector<QString> old = m_model->takeAll();
    m_byProgram = false;
    return old;
}

int ListBox::ItemIndex() const {
    QModelIndex cur = selectionModel()->currentIndex();
    if (!cur.isValid() || !selectionModel()->isSelected(cur))
        return -1;
    return cur.row();
}

void ListBox::setItemIndex(int i) {
    if (i == ItemIndex())
        return;
    m_byProgram = true;
    if (i < 0 || i >= count()) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::Clear);
    } else {
        QModelIndex idx = m_model->index(i);
        selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
        scrollTo(idx);
    }
    m_byProgram = false;
}

void ListBox::keyPressEvent(QKeyEvent* e) {
    // With nothing selected yet, the first arrow key chooses the item the view has framed (the
    // first), instead of moving past it.
    if (ItemIndex() < 0 && count() > 0 && e->modifiers() == Qt::NoModifier &&
        (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up)) {
        QModelIndex cur = selectionModel()->currentIndex();
        selectionModel()->setCurrentIndex(cur.isValid() ? cur : m_model->index(0),
                                          QItemSelectionModel::ClearAndSelect);
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && OnDoubleClick) {
        OnDoubleClick();
        return;
    }
    QListView::keyPressEvent(e);
}

}  // namespace ui
