// Controls bound to a field of the current record through a data source: an edit box, a memo and
// a picture box. Typing into them puts the table into editing state; their text goes into the
// record at the next post or browse-mode check.
#pragma once

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <memory>
#include <string>

#include "TextView.h"
#include "platform/data/Table.h"

class QMenu;

namespace ui {

// What the bound controls share: the data source and the field they show, and how an edit of
// the field begins.
class FieldLink : public data::DataLink {
  public:
    ~FieldLink() override;
    const QString& DataField() const { return m_field; }

  protected:
    // Binds to a field of the source's table; fails when the table is open and has no such field.
    void bindTo(data::DataSource* source, const QString& fieldName);
    // The bound field of the current table, or null (no source, table closed, no such field).
    data::Field* field() const;
    // Puts the table into editing state when allowed; whether the control may change the field.
    bool beginEdit();
    // Whether the table is in editing state (editing or inserting).
    bool editing() const;

    data::DataSource* m_source = nullptr;
    QString m_field;
};

class DBEdit : public QLineEdit, public FieldLink {
    Q_OBJECT
  public:
    explicit DBEdit(QWidget* parent = nullptr);
    void bind(data::DataSource* source, const QString& fieldName);

    void recordChanged() override;  // shows the field of the current record
    void updateData() override;     // a pending change goes into the record

    // Whether the box holds typing that has not yet gone into the record.
    bool dirty() const { return m_dirty; }
    // Begins the edit, and whether the box still shows the value the user meant to change.
    bool beginEditOfShownText();

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

  private:
    void showText(const QString& text);
    void userEdited();
    bool m_showing = false;
    bool m_dirty = false;
};

class DBMemo : public TextView, public FieldLink {
    Q_OBJECT
  public:
    explicit DBMemo(QWidget* parent = nullptr);
    void bind(data::DataSource* source, const QString& fieldName);
    bool WordWrap() const;

    void recordChanged() override;
    void updateData() override;

    // Cut, copy and paste that go through the data source like typing.
    void cutToClipboard();
    void pasteFromClipboard();

    bool dirty() const { return m_dirty; }

    // Whether the box shows this stored text (CR LF, CR or LF line ends).
    bool shows(const QString& stored) const;
    // The box's text as the field stores it (CR LF line ends).
    QString storedText() const { return buffer().storedText(); }

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

  private:
    void showBytes(std::shared_ptr<const std::string> bytes, const plat::CodePage& codePage,
                   bool sameEntry);
    void userEdited();
    // Begins the edit for a change of the text as shown; false when the table refused, or when
    // the text shown changed in doing so.
    bool beginEditOfShownText();
    // The field's bytes the box was last shown from or stored into; what an edit is told
    // against. Shared with the record, so never a copy of its own.
    std::shared_ptr<const std::string> m_shown;
    int m_inEvent = 0;           // handling an event of the memo or its viewport (the user's doing)
    QPointer<QMenu> m_menu;      // the context menu while it is open
    std::uint32_t m_record = 0;  // the number of the entry shown (0: a new one)
    bool m_showing = false;
    bool m_dirty = false;
};

// Shows the bitmap held in a binary field, stretched to the box (or, without stretching, at its
// natural size in the top left corner or centred). Copy gives the bitmap to the
// clipboard; paste and cut change the field (putting the table into editing state).
class DBImage : public QWidget, public FieldLink {
    Q_OBJECT
  public:
    explicit DBImage(QWidget* parent = nullptr);
    void bind(data::DataSource* source, const QString& fieldName);
    void setStretch(bool on) {
        m_stretch = on;
        update();
    }
    void setCenter(bool on) {
        m_center = on;
        update();
    }
    const QImage& picture() const { return m_image; }

    void recordChanged() override;
    void updateData() override;

    void CopyToClipboard();
    void CutToClipboard();
    void PasteFromClipboard();

  protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    QImage m_image;
    std::shared_ptr<const std::string> m_bytes;  // the field's bytes m_image was decoded from
    bool m_stretch = true;
    bool m_center = false;
};

}  // namespace ui
