// The data-aware picture box.
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "Application.h"
#include "BitmapFile.h"
#include "DataControls.h"

namespace ui {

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
    // If reading the field fails, the guard reports it and bytes stays null, so the box goes on as
    // for an empty field.
    if (f)
        Application::guard([&] { bytes = f->blobData(); });
    // An empty string stands for no field or no data, so the code below can dereference bytes
    // without a test.
    if (!bytes)
        bytes = std::make_shared<const std::string>();
    // Equal contents keep the decoded image and skip the repaint, as notices also come when the
    // picture hasn't changed. The new pointer is taken even so, which lets go of the old buffer
    // and makes the next comparison a pointer test.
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
    // beginEdit comes last, so a cut with no picture or no field doesn't put the table into
    // editing state.
    if (m_image.isNull() || !f || !beginEdit())
        return;
    // The copy must come before Clear: once recordChanged sees the emptied field, m_image is null.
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
        // Encoding lays transparent parts over white, so a picture with an alpha channel differs
        // from what the field will hold; it isn't shown from here but left to be decoded from the
        // stored bytes.
        if (!image.hasAlphaChannel()) {
            // What the field now holds decodes to this very picture: shown without decoding.
            m_image = image;
            // Set before setBlob, so that a recordChanged for this change finds the same bytes and
            // returns without decoding.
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
        // Stretch wins over centring and fills the whole box without keeping the picture's
        // proportions.
        if (m_stretch) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(rect(), m_image);
        } else if (m_center) {
            // A picture larger than the box gets a negative origin and is cropped evenly: 160 wide
            // in a box of 100 starts at -30 and loses 30 on either side.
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
    // The keypad flag is dropped so that Insert and Delete on the numeric keypad work too. The
    // modifiers are then compared whole, so Ctrl+Shift+C is not a copy.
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

}  // namespace ui
