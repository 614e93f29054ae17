// The list box and its model.
#include "ListBox.h"

#include <QKeyEvent>

#include <algorithm>
#include <numeric>

#include "platform/core/Error.h"

namespace ui {

int ListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(items.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(items.size())) return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return items[static_cast<std::size_t>(index.row())];
    return {};
}

// Items compare ignoring letter case first, then as they are, so equal-looking items keep a
// fixed order.
QString ListModel::sortKey(const QString& s) { return s.toCaseFolded(); }

static bool keyLess(const QString& ka, const QString& a, const QString& kb, const QString& b) {
    int c = QString::compare(ka, kb, Qt::CaseSensitive);
    if (c != 0) return c < 0;
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

int ListModel::insertSorted(const QString& s) {
    int row;
    if (sorted) {
        QString k = sortKey(s);
        std::size_t lo = 0, hi = items.size();
        while (lo < hi) {
            std::size_t mid = (lo + hi) / 2;
            if (keyLess(k, s, keys[mid], items[mid]))
                hi = mid;
            else
                lo = mid + 1;
        }
        row = static_cast<int>(lo);
        beginInsertRows({}, row, row);
        items.insert(items.begin() + row, s);
        keys.insert(keys.begin() + row, k);
    } else {
        row = static_cast<int>(items.size());
        beginInsertRows({}, row, row);
        items.push_back(s);
    }
    endInsertRows();
    return row;
}

void ListModel::resetTo(std::vector<QString> values) {
    beginResetModel();
    if (sorted) {
        std::vector<QString> k(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) k[i] = sortKey(values[i]);
        std::vector<std::size_t> order(values.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return keyLess(k[a], values[a], k[b], values[b]); });
        items.clear();
        keys.clear();
        items.reserve(values.size());
        keys.reserve(values.size());
        for (std::size_t i : order) {
            items.push_back(std::move(values[i]));
            keys.push_back(std::move(k[i]));
        }
    } else {
        items = std::move(values);
        keys.clear();
    }
    endResetModel();
}

ListBox::ListBox(QWidget* parent) : QListView(parent), m_model(new ListModel(this)) {
    setModel(m_model);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& cur) {
        if (m_byProgram || !cur.isValid()) return;
        if (OnClick) OnClick();
    });
    connect(this, &QListView::doubleClicked, this, [this](const QModelIndex&) {
        if (OnDoubleClick) OnDoubleClick();
    });
}

void ListBox::setSorted(bool on) {
    if (on == m_model->sorted) return;
    std::vector<QString> v = m_model->items;
    m_model->sorted = on;
    m_model->resetTo(std::move(v));
}

QString ListBox::item(int i) const {
    if (i < 0 || i >= count()) throw plat::ListError("List index out of bounds");
    return m_model->items[static_cast<std::size_t>(i)];
}

QStringList ListBox::items() const {
    QStringList out;
    out.reserve(count());
    for (const QString& s : m_model->items) out.append(s);
    return out;
}

int ListBox::add(const QString& s) { return m_model->insertSorted(s); }

void ListBox::setItems(std::vector<QString> values) {
    m_byProgram = true;
    m_model->resetTo(std::move(values));
    m_byProgram = false;
}

void ListBox::clear() { setItems({}); }

int ListBox::ItemIndex() const {
    QModelIndex cur = selectionModel()->currentIndex();
    if (!cur.isValid() || !selectionModel()->isSelected(cur)) return -1;
    return cur.row();
}

void ListBox::setItemIndex(int i) {
    if (i == ItemIndex()) return;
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
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && OnDoubleClick) {
        OnDoubleClick();
        return;
    }
    QListView::keyPressEvent(e);
}

}  // namespace ui
