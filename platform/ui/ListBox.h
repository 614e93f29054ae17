// A single-selection list box indexed from 0, optionally sorted, that stays fast with a million
// items: the items live in a plain vector behind a model, and a sorted list puts each new item at
// its place by binary search (or sorts once after a bulk fill).
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>

#include <functional>
#include <vector>

namespace ui {

class ListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    // The view asks for the index of every row when it lays out the list: straight to it.
    QModelIndex index(int row, int column = 0, const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    bool sorted = false;
    std::vector<QString> items;

    int insertSorted(const QString& s);
    // Removes one item equal to s (the sorted list finds it by binary search); false if none.
    bool removeOne(const QString& s);
    void resetTo(std::vector<QString> values, bool alreadySorted = false);
    // Empties the list, handing its items to the caller to free where it likes.
    std::vector<QString> takeAll();

    // Puts values in the sorted list's order, on several threads for big lists; any thread may
    // call it.
    static void sortItems(std::vector<QString>& values);
};

class ListBox : public QListView {
    Q_OBJECT
  public:
    explicit ListBox(QWidget* parent = nullptr);

    void setSorted(bool on);
    bool Sorted() const { return m_model->sorted; }

    int count() const { return static_cast<int>(m_model->items.size()); }
    // The item at i; fails with "List index out of bounds" outside 0..count-1.
    QString item(int i) const;
    QStringList items() const;
    // Adds an item (at its sorted place when sorted); returns its index.
    int add(const QString& s);
    // Replaces all items at once (sorted when the list is sorted); nothing selected. Values
    // already put in order by ListModel::sortItems are taken as they are.
    void setItems(std::vector<QString> values, bool alreadySorted = false);
    // Removes one item equal to s; false if there is none.
    bool removeOne(const QString& s);
    void clear();
    // Empties the list like clear, handing the items over instead of freeing them.
    std::vector<QString> takeItems();

    int ItemIndex() const;
    // Selects by program: never runs the click handler; the same index again does nothing.
    void setItemIndex(int i);

    // Runs when the user changes the selection, by mouse or by keyboard.
    std::function<void()> OnClick;
    // Runs on a double click or Enter on an item.
    std::function<void()> OnDoubleClick;

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    ListModel* m_model;
    bool m_byProgram = false;
};

}  // namespace ui
