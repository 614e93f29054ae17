// The full picture window.
#include "Fullpic.h"

#include <QEvent>
#include <QKeyEvent>

#include "platform/ui/Application.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/FormGeometry.h"
#include "store/EntryTable.h"

// Shows the current entry's picture in a box that fills the window, and lets Escape undo a picture
// change that has not been posted. Binding to the data source waits for the first show or
// activation. From then on recordChanged remembers the picture seen while browsing, and
// takeBackPicture compares the field with it and restores it.
TFullPictureForm::TFullPictureForm(data::DataSource& source, QWidget* parent)
    : QWidget(parent, Qt::Window), m_source(source) {
    setObjectName(QStringLiteral("FullPictureForm"));
    setWindowTitle(QStringLiteral("Ruva - Full Picture"));
    resize(368, 274);
    DBImage = new ui::DBImage(this);
    DBImage->setObjectName(QStringLiteral("DBImage"));
    DBImage->setGeometry(rect());
    DBImage->setStretch(false);
    DBImage->setCenter(true);
    DBImage->setBackgroundRole(QPalette::Window);  // the window's own colour around the picture
    setFocusProxy(DBImage);
    ui::setFrameBounds(this, 164, 111, 376, 301);
}

TFullPictureForm::~TFullPictureForm() {
    // The link is added only in FormActivate, so a window never shown or activated has none to
    // remove.
    if (m_bound)
        m_source.removeLink(this);
}

void TFullPictureForm::FormActivate() {
    if (m_bound)
        return;
    // Set before binding, so that an activation arriving meanwhile returns at once and adds no
    // second link.
    m_bound = true;
    m_source.addLink(this);
    DBImage->bind(&m_source, store::kPictureField);
    // Takes up the entry that is already current, without waiting for the next change.
    recordChanged();
}

void TFullPictureForm::showInFront() {
    show();
    raise();
    activateWindow();
}

bool TFullPictureForm::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        ui::Application::guard([this] { FormActivate(); });
    return QWidget::event(e);
}

void TFullPictureForm::showEvent(QShowEvent* e) {
    ui::Application::guard([this] { FormActivate(); });
    QWidget::showEvent(e);
    DBImage->setFocus();
}

void TFullPictureForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // No layout manages the box, so it has to follow the window's size here.
    DBImage->setGeometry(rect());
}

void TFullPictureForm::keyPressEvent(QKeyEvent* e) {
    // The keypad flag is masked out; Escape with Shift, Ctrl or Alt goes on to the base class.
    if (e->key() == Qt::Key_Escape && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        ui::Application::guard([this] { takeBackPicture(); });
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

// What the entry holds on disk is what the field shows while the table browses; a new entry
// holds nothing yet.
void TFullPictureForm::recordChanged() {
    data::Table* t = m_source.DataSet();
    const data::State state = t ? t->state() : data::State::Inactive;
    // Edit matches neither branch, so the picture remembered while browsing survives the change
    // and can be restored.
    if (state == data::State::Browse) {
        // Reset before reading, so a failed read cannot leave the previous entry's picture here.
        m_storedPicture.reset();
        try {
            data::Field* f = t->FindField(store::kPictureField);
            if (f && !f->IsNull())
                m_storedPicture = f->blobData();
        } catch (const std::exception&) {
            // The picture box shows the failure; there is nothing to take back to.
        }
    } else if (state == data::State::Insert && m_lastState != data::State::Insert) {
        m_storedPicture.reset();
    }
    m_lastState = state;
}

void TFullPictureForm::takeBackPicture() {
    data::Table* t = m_source.DataSet();
    if (!t || (t->state() != data::State::Edit && t->state() != data::State::Insert))
        return;
    data::Field* f = t->FindField(store::kPictureField);
    if (!f)
        return;
    const bool nowNull = f->IsNull();
    // The first test holds when both are empty or both have a picture. Bytes are compared only in
    // the second case, so m_storedPicture is not dereferenced while null.
    if (nowNull == !m_storedPicture && (nowNull || *f->blobData() == *m_storedPicture))
        return;  // nothing to take back
    if (m_storedPicture)
        f->setBlob(m_storedPicture);
    else
        f->Clear();
}
