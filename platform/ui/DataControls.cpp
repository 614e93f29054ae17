// The data-aware edit box, memo and picture box.
//
// Every control finds its field afresh through the data source whenever it needs it: a table
// makes new field objects each time it opens, so a field pointer is never kept.
//
// A change starts with beginEdit(), which asks the data source to put the table into editing
// state; only when that succeeds may the keystroke (or paste) change the control. Keys are checked
// before they are handled; whatever reaches the text another way (a context menu, a drop) is
// caught right after the change, and undone when the table refuses to be edited.
#include "DataControls.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QTextDocument>

#include <cstdint>

#include "Application.h"
#include "PictureLimit.h"
#include "platform/core/LittleEndian.h"

namespace le = plat::le;

namespace ui {

// Tells the shared decoding that bytes decode to image (a picture just pasted and encoded).
void rememberDecoded(const std::shared_ptr<const std::string>& bytes, const QImage& image);

namespace {

data::Field* boundField(data::DataSource* source, const QString& name) {
    if (!source || !source->DataSet() || !source->DataSet()->Active() || name.isEmpty())
        return nullptr;
    return source->DataSet()->FindField(name);
}

bool isEditing(data::DataSource* source) {
    if (!source || !source->DataSet())
        return false;
    const data::State s = source->DataSet()->state();
    return s == data::State::Edit || s == data::State::Insert;
}

// Asks the data source for editing state; a failure of the table (a locked record, a file that
// cannot be written) is shown and counts as a refusal.
bool askEdit(data::DataSource* source) {
    if (!source)
        return false;
    bool ok = false;
    Application::guard([&] { ok = source->Edit(); });
    return ok;
}

void attach(data::DataSource*& current, data::DataSource* next, data::DataLink* link) {
    if (current)
        current->removeLink(link);
    current = next;
    if (current)
        current->addLink(link);
}

// Whether a key, handled by a text control, would change its text.
bool keyChangesText(const QKeyEvent* e, bool multiLine, bool tabInserts) {
    if (e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Paste) ||
        e->matches(QKeySequence::Delete) || e->matches(QKeySequence::Backspace) ||
        e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo) ||
        e->matches(QKeySequence::DeleteStartOfWord) || e->matches(QKeySequence::DeleteEndOfWord) ||
        e->matches(QKeySequence::DeleteEndOfLine) || e->matches(QKeySequence::DeleteCompleteLine))
        return true;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    switch (e->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            return true;
        case Qt::Key_Insert:
            return mods == Qt::ShiftModifier;  // paste
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return multiLine;
        case Qt::Key_Tab:
            return tabInserts && mods == Qt::NoModifier;
        default:
            break;
    }
    if (mods & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString text = e->text();
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!c.isPrint())
            return false;
    return true;
}

bool inputMethodChangesText(const QInputMethodEvent* e) {
    return !e->commitString().isEmpty() || !e->preeditString().isEmpty() ||
           e->replacementLength() > 0;
}

QImage fromBytes(const char* data, std::size_t size, const char* format) {
    if (size == 0 || size > static_cast<std::size_t>(INT32_MAX))
        return {};
    return QImage::fromData(reinterpret_cast<const uchar*>(data), static_cast<int>(size), format);
}

}  // namespace

// ---- what the bound controls share ------------------------------------------------------

FieldLink::~FieldLink() {
    if (m_source)
        m_source->removeLink(this);
}

void FieldLink::bindTo(data::DataSource* source, const QString& fieldName) {
    attach(m_source, source, this);
    m_field = fieldName;
    if (source && source->DataSet() && source->DataSet()->Active())
        source->DataSet()->FieldByName(fieldName);
}

data::Field* FieldLink::field() const {
    return boundField(m_source, m_field);
}

bool FieldLink::beginEdit() {
    return field() && askEdit(m_source);
}

// ---- edit box ----------------------------------------------------------------------------

DBEdit::DBEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textEdited, this, [this] { userEdited(); });
}

void DBEdit::bind(data::DataSource* source, const QString& fieldName) {
    bindTo(source, fieldName);
    m_dirty = false;
    recordChanged();
}

// Pending typing survives notices that come while the table is still editing (another field
// changed, or this box's own first keystroke put the table into Edit); leaving editing state
// (Post, Cancel, another record) shows the field again.
void DBEdit::recordChanged() {
    data::Field* f = field();
    if (!f) {
        m_dirty = false;
        if (maxLength() != 32767)
            setMaxLength(32767);  // setting it clears the selection, so only when it changes
        showText(QString());
        return;
    }
    if (m_dirty && isEditing(m_source))
        return;
    m_dirty = false;
    const int limit = f->isBlob() || f->Size() <= 0 ? 32767 : f->Size();
    if (maxLength() != limit)
        setMaxLength(limit);
    showText(f->Text());
}

// An unchanged text keeps the cursor and selection. A new text puts the cursor at its end when
// the box has no focus (so typing after a click on the box goes on from there), else where it
// was, as far as the new text reaches.
void DBEdit::showText(const QString& value) {
    if (text() == value) {
        setModified(false);
        return;
    }
    const int cursor = cursorPosition();
    m_showing = true;
    setText(value);
    m_showing = false;
    setModified(false);
    setCursorPosition(hasFocus() ? qMin(cursor, static_cast<int>(value.size()))
                                 : static_cast<int>(value.size()));
}

void DBEdit::updateData() {
    if (!m_dirty)
        return;
    data::Field* f = field();
    if (f && isEditing(m_source))
        f->setText(text());
    m_dirty = false;
}

void DBEdit::userEdited() {
    if (m_showing)
        return;
    m_dirty = true;
    if (isEditing(m_source))
        return;
    // A change that came past keyPressEvent (context menu, drop).
    if (!beginEdit()) {
        m_dirty = false;
        recordChanged();
    }
}

void DBEdit::keyPressEvent(QKeyEvent* e) {
    if (keyChangesText(e, false, false)) {
        if (!beginEdit()) {
            e->accept();
            return;
        }
    } else if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && m_dirty) {
        // Escape drops the typing and shows the field again.
        m_dirty = false;
        recordChanged();
        selectAll();
        e->accept();
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void DBEdit::inputMethodEvent(QInputMethodEvent* e) {
    if (inputMethodChangesText(e) && !beginEdit()) {
        e->accept();
        return;
    }
    QLineEdit::inputMethodEvent(e);
}

// ---- memo --------------------------------------------------------------------------------

DBMemo::DBMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setTabChangesFocus(true);  // Tab moves on to the next control, as in the other boxes
    setWordWrap(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { userEdited(); });
}

void DBMemo::bind(data::DataSource* source, const QString& fieldName) {
    bindTo(source, fieldName);
    m_dirty = false;
    recordChanged();
}

void DBMemo::setWordWrap(bool on) {
    setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

bool DBMemo::WordWrap() const {
    return lineWrapMode() != QPlainTextEdit::NoWrap;
}

// CR LF, and a lone CR or LF, each become one line break of the widget.
QString DBMemo::toDisplay(const QString& stored) {
    QString out;
    out.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar c = stored.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < stored.size() && stored.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char('\n');
        } else {
            out += c;
        }
    }
    return out;
}

// The document's raw text separates paragraphs with U+2029 and holds U+2028 for Shift+Enter;
// both are stored as CR LF. (The raw text, unlike toPlainText(), keeps no-break spaces.)
QString DBMemo::fromDisplay(const QString& rawText) {
    QString out;
    out.reserve(rawText.size() + rawText.size() / 16);
    for (QChar c : rawText) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QLatin1Char('\n'))
            out += QStringLiteral("\r\n");
        else
            out += c;
    }
    return out;
}

void DBMemo::recordChanged() {
    data::Field* f = field();
    if (!f) {
        m_dirty = false;
        showText(QString());
        return;
    }
    if (m_dirty && isEditing(m_source))
        return;
    m_dirty = false;
    showText(f->Text());
}

void DBMemo::showText(const QString& stored) {
    const QString display = toDisplay(stored);
    QString current = document()->toRawText();
    current.replace(QChar::ParagraphSeparator, QLatin1Char('\n'))
        .replace(QChar::LineSeparator, QLatin1Char('\n'));
    if (current != display) {
        m_showing = true;
        setPlainText(display);
        m_showing = false;
    }
    m_shownRaw = document()->toRawText();
}

// A text that was not changed is not written back, so its bytes (lone LFs, say) stay as they
// are; a changed one is stored with CR LF line ends throughout.
void DBMemo::updateData() {
    if (!m_dirty)
        return;
    m_dirty = false;
    data::Field* f = field();
    if (!f || !isEditing(m_source))
        return;
    const QString raw = document()->toRawText();
    if (raw == m_shownRaw)
        return;
    f->setText(fromDisplay(raw));
    m_shownRaw = raw;
}

// Keys, input methods, paste and drop begin the edit before they change the text; whatever else
// the user does to it (the context menu's Cut, Delete, Undo; moving text by dragging) is caught
// here, after the change, and undone when the table refuses. A change the program itself makes
// while the table is browsing is left alone.
void DBMemo::userEdited() {
    if (m_showing)
        return;
    if (isEditing(m_source)) {
        m_dirty = true;
        return;
    }
    if (m_inEvent == 0 && !m_menu)
        return;
    m_dirty = true;
    if (!beginEdit()) {
        m_dirty = false;
        data::Field* f = field();
        m_showing = true;
        setPlainText(f ? toDisplay(f->Text()) : QString());
        m_showing = false;
        m_shownRaw = document()->toRawText();
    }
}

bool DBMemo::event(QEvent* e) {
    ++m_inEvent;
    const auto leave = qScopeGuard([this] { --m_inEvent; });
    return QPlainTextEdit::event(e);
}

// The menu opens as a popup and its actions run after this returns, while it still exists.
void DBMemo::contextMenuEvent(QContextMenuEvent* e) {
    QMenu* menu = createStandardContextMenu(e->pos());
    if (!menu)
        return;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    menu->popup(e->globalPos());
}

bool DBMemo::viewportEvent(QEvent* e) {
    ++m_inEvent;
    const auto leave = qScopeGuard([this] { --m_inEvent; });
    return QPlainTextEdit::viewportEvent(e);
}

void DBMemo::keyPressEvent(QKeyEvent* e) {
    if (keyChangesText(e, true, !tabChangesFocus())) {
        if (!beginEdit()) {
            e->accept();
            return;
        }
    } else if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier && m_dirty) {
        m_dirty = false;
        recordChanged();
        e->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

void DBMemo::inputMethodEvent(QInputMethodEvent* e) {
    if (inputMethodChangesText(e) && !beginEdit()) {
        e->accept();
        return;
    }
    QPlainTextEdit::inputMethodEvent(e);
}

// Paste and drop both come here.
void DBMemo::insertFromMimeData(const QMimeData* source) {
    if (!source || !source->hasText() || !beginEdit())
        return;
    QPlainTextEdit::insertFromMimeData(source);
}

void DBMemo::cutToClipboard() {
    if (!textCursor().hasSelection() || !beginEdit())
        return;
    cut();
}

void DBMemo::pasteFromClipboard() {
    if (!beginEdit())
        return;
    paste();
}

// ---- picture box -------------------------------------------------------------------------

DBImage::DBImage(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
}

void DBImage::bind(data::DataSource* source, const QString& fieldName) {
    bindTo(source, fieldName);
    recordChanged();
}

void DBImage::recordChanged() {
    data::Field* f = field();
    std::shared_ptr<const std::string> bytes;
    if (f)
        Application::guard([&] { bytes = f->blobData(); });
    if (!bytes)
        bytes = std::make_shared<const std::string>();
    if (bytes == m_bytes || (m_bytes && *bytes == *m_bytes)) {
        m_bytes = std::move(bytes);
        return;
    }
    m_bytes = std::move(bytes);
    m_image = QImage();  // the old picture goes before the new one is decoded
    m_image = decodePictureField(m_bytes);
    update();
}

// The picture goes into the field when it is pasted; there is nothing pending.
void DBImage::updateData() {}

void DBImage::CopyToClipboard() {
    if (m_image.isNull())
        return;
    QGuiApplication::clipboard()->setImage(m_image);
}

void DBImage::CutToClipboard() {
    data::Field* f = field();
    if (m_image.isNull() || !f || !beginEdit())
        return;
    CopyToClipboard();
    Application::guard([&] { f->Clear(); });
}

// Only a picture is taken; text on the clipboard leaves the field alone.
void DBImage::PasteFromClipboard() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasImage())
        return;
    const QImage image = QGuiApplication::clipboard()->image();
    data::Field* f = field();
    if (image.isNull() || !f || !beginEdit())
        return;
    Application::guard([&] {
        auto bytes = std::make_shared<const std::string>(encodeBitmapFile(image));
        if (!image.hasAlphaChannel()) {
            // What the field now holds decodes to this very picture: shown without decoding.
            m_image = image;
            m_bytes = bytes;
            rememberDecoded(bytes, image);
            update();
        }
        f->setBlob(std::move(bytes));
    });
}

void DBImage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_image.isNull()) {
        if (m_stretch) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(rect(), m_image);
        } else if (m_center) {
            p.drawImage(QPoint((width() - m_image.width()) / 2, (height() - m_image.height()) / 2),
                        m_image);
        } else {
            p.drawImage(QPoint(0, 0), m_image);
        }
    }
    if (hasFocus()) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        opt.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}

void DBImage::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();
    const bool ctrl = mods == Qt::ControlModifier;
    const bool shift = mods == Qt::ShiftModifier;
    if ((ctrl && key == Qt::Key_C) || (ctrl && key == Qt::Key_Insert)) {
        CopyToClipboard();
    } else if ((ctrl && key == Qt::Key_V) || (shift && key == Qt::Key_Insert)) {
        PasteFromClipboard();
    } else if ((ctrl && key == Qt::Key_X) || (shift && key == Qt::Key_Delete)) {
        CutToClipboard();
    } else {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
}

void DBImage::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(e);
}

// ---- picture bytes -----------------------------------------------------------------------

// BITMAPFILEHEADER (14 bytes) and BITMAPINFOHEADER (40 bytes), then 24-bit pixels in blue, green,
// red order, the bottom row first, each row padded to a multiple of 4 bytes. Transparent parts
// are laid over white.
std::string encodeBitmapFile(const QImage& image) {
    if (image.isNull())
        return {};
    QImage src;
    if (image.hasAlphaChannel()) {
        src = QImage(image.size(), QImage::Format_RGB32);
        src.fill(Qt::white);
        QPainter p(&src);
        p.drawImage(0, 0, image);
    } else {
        src = image.convertToFormat(QImage::Format_RGB32);
    }
    const std::uint32_t w = static_cast<std::uint32_t>(src.width());
    const std::uint32_t h = static_cast<std::uint32_t>(src.height());
    const std::uint32_t rowBytes = (w * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * h;
    const std::uint32_t offset = 14 + 40;

    std::string b;
    b.reserve(offset + pixelBytes);
    b += "BM";
    le::append32(b, offset + pixelBytes);
    le::append16(b, 0);
    le::append16(b, 0);
    le::append32(b, offset);
    le::append32(b, 40);
    le::append32(b, w);
    le::append32(b, h);  // positive: bottom-up
    le::append16(b, 1);  // planes
    le::append16(b, 24);
    le::append32(b, 0);  // BI_RGB
    le::append32(b, pixelBytes);
    le::append32(b, static_cast<std::uint32_t>(qMax(0, src.dotsPerMeterX())));
    le::append32(b, static_cast<std::uint32_t>(qMax(0, src.dotsPerMeterY())));
    le::append32(b, 0);
    le::append32(b, 0);
    for (int y = static_cast<int>(h) - 1; y >= 0; --y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        for (std::uint32_t x = 0; x < w; ++x) {
            b.push_back(static_cast<char>(qBlue(line[x])));
            b.push_back(static_cast<char>(qGreen(line[x])));
            b.push_back(static_cast<char>(qRed(line[x])));
        }
        for (std::uint32_t pad = w * 3; pad < rowBytes; ++pad) b.push_back('\0');
    }
    return b;
}

namespace {

// The last picture decoded from shared bytes, and what it was decoded from.
struct Decoded {
    std::weak_ptr<const std::string> bytes;
    QImage image;
};
Decoded& lastDecoded() {
    static Decoded d;
    return d;
}

}  // namespace

void rememberDecoded(const std::shared_ptr<const std::string>& bytes, const QImage& image) {
    lastDecoded() = Decoded{bytes, image};
}

QImage decodePictureField(const std::shared_ptr<const std::string>& bytes) {
    if (!bytes)
        return {};
    Decoded& last = lastDecoded();
    if (last.bytes.lock() == bytes)
        return last.image;
    last = Decoded{};  // let the old image go first
    QImage image = decodePictureField(*bytes);
    if (!image.isNull())
        last = Decoded{bytes, image};
    return image;
}

QImage decodePictureField(const std::string& bytes) {
    pictureLimitMiB();  // Qt's readers take as large a picture as this machine holds
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return fromBytes(bytes.data(), bytes.size(), "BMP");
    if (bytes.size() > 8 && le::get32(bytes, 4) == bytes.size() - 8)
        return fromBytes(bytes.data() + 8, bytes.size() - 8, nullptr);
    return {};
}

}  // namespace ui
