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

void ListModel::resetTo(std::vector<QString> values) {
    beginResetModel();
    releaseLater(items);
    if (sorted) {
        // Every item case-folded once into one buffer, big-endian, so that plain memcmp orders
        // them as itemLess does; a million items sort in well under a second this way.
        std::string folded;
        std::vector<std::uint32_t> start(values.size() + 1);
        std::size_t total = 0;
        for (const QString& v : values) total += static_cast<std::size_t>(v.size()) * 2;
        folded.resize(total);
        std::size_t pos = 0;
        for (std::size_t i = 0; i < values.size(); ++i) {
            start[i] = static_cast<std::uint32_t>(pos);
            for (QChar c : values[i]) {
                char16_t f = foldedChar(c);
                folded[pos++] = static_cast<char>(f >> 8);
                folded[pos++] = static_cast<char>(f & 0xFF);
            }
        }
        start[values.size()] = static_cast<std::uint32_t>(pos);
        std::vector<std::uint32_t> order(values.size());
        std::iota(order.begin(), order.end(), 0u);
        const char* base = folded.data();
        auto less = [&](std::uint32_t x, std::uint32_t y) {
            const std::size_t lx = start[x + 1] - start[x], ly = start[y + 1] - start[y];
            int c = std::memcmp(base + start[x], base + start[y], std::min(lx, ly));
            if (c != 0)
                return c < 0;
            if (lx != ly)
                return lx < ly;
            return QString::compare(values[x], values[y], Qt::CaseSensitive) < 0;
        };
        plat::parallelSort(order, less);
        items.clear();
        items.reserve(values.size());
        for (std::uint32_t i : order) items.push_back(std::move(values[i]));
    } else {
        items = std::move(values);
    }
    endResetModel();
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

void ListBox::setItems(std::vector<QString> values) {
    m_byProgram = true;
    m_model->resetTo(std::move(values));
    m_byProgram = false;
}

void ListBox::clear() {
    setItems({});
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
