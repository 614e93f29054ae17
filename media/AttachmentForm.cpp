// The part both attachment dialogs share.
#include "AttachmentForm.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "ExistingFileName.h"
#include "Placement.h"
#include "platform/core/AsciiCase.h"
#include "platform/data/Table.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileBoxes.h"

namespace media {

// Sets up only the frame, font and palette. A derived dialog has to create the labels, edits and
// buttons, then call makeBrowsingBoxes and finally connectCommon, all before the first showing.
// The main window, the description box and the table are borrowed and must outlive the dialog.
AttachmentForm::AttachmentForm(QWidget* mainWindow, QLineEdit* descriptionBox, data::Table& table,
                               QString fieldName, QWidget* parent)
    : QDialog(parent),
      m_mainWindow(mainWindow),
      m_descriptionBox(descriptionBox),
      m_table(table),
      m_fieldName(std::move(fieldName)) {
    // A dialog frame: caption, system menu and close box, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
}

// Only left and top are sure to last: adjustSize() at the end replaces width and height with what
// the caption needs in its final font, which is why the bold font is set before it.
QLabel* AttachmentForm::makeLabel(const QString& name, const QString& caption, int left, int top,
                                  int width, int height, bool bold) {
    auto* l = new QLabel(caption, this);
    l->setObjectName(name);
    l->setGeometry(left, top, width, height);
    if (bold) {
        QFont f = font();
        f.setBold(true);
        l->setFont(f);
    }
    l->adjustSize();  // labels size themselves to their caption
    return l;
}

QPushButton* AttachmentForm::makeButton(const QString& name, const QString& caption, int left,
                                        int top) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setGeometry(left, top, 77, 25);
    QFont f = font();
    f.setBold(true);
    b->setFont(f);
    b->setAutoDefault(false);  // no default button: Enter does not press Save
    b->setDefault(false);
    return b;
}

QLineEdit* AttachmentForm::makeEdit(const QString& name, int left, int top, int width, int height) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setGeometry(left, top, width, height);
    return e;
}

// Labels 3 to 6 must exist by now, since setBuddy is called through their pointers. No handler is
// attached yet, so setting the filter here does not run FilterBoxChange; connectCommon does the
// linking later.
void AttachmentForm::makeBrowsingBoxes(const QString& filter) {
    FileBox = new ui::FileListBox(this);
    FileBox->setObjectName(QStringLiteral("FileBox"));
    FileBox->setGeometry(8, 84, 145, 97);
    DirectoryBox = new ui::DirectoryListBox(this);
    DirectoryBox->setObjectName(QStringLiteral("DirectoryBox"));
    DirectoryBox->setGeometry(160, 84, 145, 97);
    DriveBox = new ui::DriveComboBox(this);
    DriveBox->setObjectName(QStringLiteral("DriveBox"));
    DriveBox->setGeometry(160, 204, 145, 19);
    FilterBox = new ui::FilterComboBox(this);
    FilterBox->setObjectName(QStringLiteral("FilterBox"));
    FilterBox->setGeometry(8, 204, 145, 20);
    FilterBox->setFilter(filter);
    Label3->setBuddy(FileBox);
    Label4->setBuddy(FilterBox);
    Label5->setBuddy(DirectoryBox);
    Label6->setBuddy(DriveBox);
}

// Qt does not support exceptions that leave an event handler, so handlers run inside the
// application's guard rather than being called directly.
void AttachmentForm::guarded(const std::function<void()>& f) {
    ui::Application::guard(f);
}

void AttachmentForm::connectCommon() {
    // Turns a member function into a callable without arguments, so the signals' own arguments
    // (the new text, the checked state) are dropped. A call through a member pointer is still
    // virtual: FileBoxClick, FileToSaveBoxChange and SaveButtonClick reach the derived dialog.
    auto bind = [this](void (AttachmentForm::*handler)()) {
        return [this, handler] { guarded([this, handler] { (this->*handler)(); }); };
    };
    DriveBox->OnChange = bind(&AttachmentForm::DriveBoxChange);
    DirectoryBox->OnChange = bind(&AttachmentForm::DirectoryBoxChange);
    FileBox->OnChange = bind(&AttachmentForm::FileBoxChange);
    FileBox->OnClick = bind(&AttachmentForm::FileBoxClick);
    FilterBox->OnChange = bind(&AttachmentForm::FilterBoxChange);
    connect(FileToSaveBox, &QLineEdit::textChanged, this,
            bind(&AttachmentForm::FileToSaveBoxChange));
    connect(SaveButton, &QPushButton::clicked, this, bind(&AttachmentForm::SaveButtonClick));
    connect(ClearButton, &QPushButton::clicked, this, bind(&AttachmentForm::ClearButtonClick));
    connect(CloseButton, &QPushButton::clicked, this, bind(&AttachmentForm::CloseButtonClick));
}

// The result of exec() is dropped, so the caller cannot tell from this call whether the user
// saved, cleared or cancelled.
void AttachmentForm::ShowModal() {
    placeDialog(m_mainWindow, this);
    exec();
}

// Raised as the dialog opens and whenever it becomes the active window again.
bool AttachmentForm::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        guarded([this] { FormActivate(); });
    return QDialog::event(e);
}

void AttachmentForm::showEvent(QShowEvent* e) {
    guarded([this] { FormActivate(); });
    QDialog::showEvent(e);
}

// One opening can run this twice, from showEvent and from the activation, so it must stay
// repeatable. The description is read afresh each time; without a description box the previous
// text stays.
void AttachmentForm::FormActivate() {
    placeDialog(m_mainWindow, this);
    if (m_descriptionBox)
        PictureForBox->setText(m_descriptionBox->text());
}

// Passes on the drive alone; the file list is brought up to date in DirectoryBoxChange.
void AttachmentForm::DriveBoxChange() {
    DirectoryBox->setDrive(DriveBox->Drive());
}

// The mask goes first, so the new directory is not paired with an older filter's mask.
void AttachmentForm::DirectoryBoxChange() {
    FileBox->setMask(FilterBox->Mask());
    FileBox->setDirectory(DirectoryBox->Directory());
}

// Runs from FileBox's own OnChange, so setMask must not raise that event for an unchanged mask, or
// the two would call each other without end.
void AttachmentForm::FileBoxChange() {
    FileBox->setMask(FilterBox->Mask());
}

void AttachmentForm::FilterBoxChange() {
    FileBox->setMask(FilterBox->Mask());
}

// Empties the field in the current record and posts at once, with no question asked. If a step
// throws, accept() is not reached and the dialog stays open.
void AttachmentForm::ClearButtonClick() {
    m_table.Edit();
    m_table.FieldByName(m_fieldName).Clear();
    m_table.Post();
    accept();
}

// Leaves the table alone; a file name typed into the box remains for the next opening.
void AttachmentForm::CloseButtonClick() {
    reject();
}

// The box shows the selected file's path lower-cased; that still means the selected file, even
// beside another whose name differs only in case.
QString AttachmentForm::chosenFileName() const {
    // With /data/Pics/Sun.BMP selected, the box holds /data/pics/sun.bmp; the two match once the
    // selection is lower-cased, and the real spelling is returned. If the user edits the box to
    // /data/pics/moon.bmp, the match fails and existingFileName resolves the typed name. The
    // isEmpty test keeps an empty box from matching an empty selection.
    const QString typed = FileToSaveBox->text();
    const QString selected = FileBox->FileName();
    if (!selected.isEmpty() && typed == plat::lowerAsciiLetters(selected))
        return selected;
    return existingFileName(typed);
}

}  // namespace media
