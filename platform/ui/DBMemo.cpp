// The data-aware memo.
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScopeGuard>

#include "DataControls.h"
#include "EditKeys.h"

namespace ui {
namespace {

QString withNewlines(QString text) {
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

const std::shared_ptr<const std::string>& noBytes() {
    static const auto none = std::make_shared<const std::string>();
    return none;
}

}  // namespace

DBMemo::DBMemo(QWidget* parent) : TextView(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);  // Tab moves on to the next control, as in the other boxes
    setWordWrap(true);
    connect(this, &TextView::textChanged, this, [this] { userEdited(); });
}

void DBMemo::bind(data::DataSource* source, const QString& fieldName) {
    bindTo(source, fieldName);
    m_dirty = false;
    recordChanged();
}

bool DBMemo::WordWrap() const {
    return wordWrap();
}

bool DBMemo::shows(const QString& stored) const {
    return toPlainText() == withNewlines(stored);
}

void DBMemo::recordChanged() {
    data::Field* f = field();
    if (!f) {
        m_dirty = false;
        m_record = 0;
        showBytes(noBytes(), plat::CodePage::cp1252(), true);
        return;
    }
    if (m_dirty && editing())
        return;
    m_dirty = false;
    // Another entry is shown afresh even when its text is the same: the cursor, the place and the
    // undo history are the last entry's.
    const std::uint32_t record = m_source->DataSet()->RecNo();
    const bool sameEntry = record == m_record;
    m_record = record;
    if (f->isBlob()) {
        // The very bytes shown last, in a box left as it was: nothing to decode or compare.
        std::shared_ptr<const std::string> bytes = f->blobData();
        if (bytes == m_shown && !buffer().isModified())
            return;
        // A pending text with a character the code page cannot hold has no bytes: it is shown
        // as it stands, still pending.
        if (!bytes->empty() || f->IsNull() || f->Text().isEmpty()) {
            showBytes(std::move(bytes), f->codePage(), sameEntry);
            return;
        }
    }
    const QString text = f->Text();
    m_shown.reset();
    if (!sameEntry || !shows(text)) {
        m_showing = true;
        setPlainText(text);
        m_showing = false;
    }
    buffer().setModified(false);
}

// A box that already shows the text of the same entry keeps its cursor, its place and its undo
// history.
void DBMemo::showBytes(std::shared_ptr<const std::string> bytes, const plat::CodePage& codePage,
                       bool sameEntry) {
    if (!sameEntry || &buffer().codePage() != &codePage || !buffer().shows(*bytes)) {
        m_showing = true;
        setBytes(bytes, codePage);
        m_showing = false;
    }
    buffer().setModified(false);
    m_shown = std::move(bytes);
}

// A text that was not changed is not written back, so its bytes (lone LFs, say) stay as they
// are; a changed one is stored with CR LF line ends throughout. A box that undo brought back to
// where it was shown is unmodified; one edited back by hand is told by comparing it with the
// bytes it was shown from.
void DBMemo::updateData() {
    if (!m_dirty)
        return;
    m_dirty = false;
    data::Field* f = field();
    if (!f || !editing() || !buffer().isModified())
        return;
    if (m_shown && buffer().shows(*m_shown))
        return;
    if (f->isBlob()) {
        if (std::optional<std::string> bytes = buffer().storedBytes()) {
            auto stored = std::make_shared<const std::string>(std::move(*bytes));
            m_shown = stored;
            buffer().setModified(false);
            f->setBlob(std::move(stored));
            return;
        }
    }
    // A character the code page cannot hold: the post refuses the text with its message, and
    // the text stays pending.
    m_shown.reset();
    f->setText(storedText());
    buffer().setModified(false);
}

// Keys, input methods, paste and drop begin the edit before they change the text; whatever else
// the user does to it (the context menu's Cut, Delete, Undo; moving text by dragging) is caught
// here, after the change, and undone when the table refuses. A change the program itself makes
// while the table is browsing is left alone.
void DBMemo::userEdited() {
    if (m_showing)
        return;
    if (editing()) {
        m_dirty = true;
        return;
    }
    if (m_inEvent == 0 && !m_menu)
        return;
    m_dirty = true;
    if (!beginEdit()) {
        m_dirty = false;
        recordChanged();
    }
}

// The box uses Esc itself, as a memo does, instead of letting it press the window's cancel
// button: Esc drops the typing not yet stored.
bool DBMemo::event(QEvent* e) {
    ++m_inEvent;
    const auto leave = qScopeGuard([this] { --m_inEvent; });
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier) {
            k->accept();
            return true;
        }
    }
    return TextView::event(e);
}

// The menu opens as a popup and its actions run after this returns, while it still exists.
void DBMemo::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu();
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    menu->popup(e->globalPos());
}

bool DBMemo::viewportEvent(QEvent* e) {
    ++m_inEvent;
    const auto leave = qScopeGuard([this] { --m_inEvent; });
    return TextView::viewportEvent(e);
}

// Entering editing state reads the record again: when another program stored a new text
// meanwhile, the box shows that one instead, and a change the user meant for the text shown
// before (a Delete over a selection, a paste at the cursor) is not made to it.
bool DBMemo::beginEditOfShownText() {
    const std::uint64_t shown = buffer().revision();
    return beginEdit() && buffer().revision() == shown;
}

void DBMemo::keyPressEvent(QKeyEvent* e) {
    if (keyChangesText(e, true, !tabChangesFocus())) {
        if (!beginEditOfShownText()) {
            e->accept();
            return;
        }
    } else if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        if (m_dirty) {
            m_dirty = false;
            recordChanged();
        }
        e->accept();
        return;
    }
    TextView::keyPressEvent(e);
}

void DBMemo::inputMethodEvent(QInputMethodEvent* e) {
    if (inputMethodChangesText(e) && !beginEditOfShownText()) {
        e->accept();
        return;
    }
    TextView::inputMethodEvent(e);
}

// Paste and drop both come here.
void DBMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText() || isReadOnly() || !beginEditOfShownText())
        return;
    const QString text = source->text();
    insertPlainText(text);
    ensureCursorVisible();
}

void DBMemo::cutToClipboard() {
    if (!hasSelection() || !beginEditOfShownText())
        return;
    cut();
}

void DBMemo::pasteFromClipboard() {
    if (!beginEditOfShownText())
        return;
    paste();
}

}  // namespace ui
