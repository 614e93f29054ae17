// The picture attachment dialog.
#include "Picture.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "PictureBox.h"
#include "platform/core/AsciiCase.h"
#include "platform/data/Table.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/FileBoxes.h"
#include "platform/ui/FormGeometry.h"
#include "platform/ui/PictureLimit.h"
#include "store/EntryTable.h"

// Lets the user pick a picture file, previews it and stores it in the current entry. The
// constructor lays out the controls at fixed positions and connects them last. A click in the file
// list fills the name box and loads the preview, and the name box decides whether Save is enabled.
// Save takes the picture from the preview, not from the typed name, and passes it through the
// clipboard to the main window's picture box.
TPictureForm::TPictureForm(QWidget* mainWindow, QLineEdit* descriptionBox, data::Table& table,
                           ui::DBImage& picture, QWidget* parent)
    : AttachmentForm(mainWindow, descriptionBox, table, store::kPictureField, parent),
      m_picture(picture) {
    setObjectName(QStringLiteral("PictureForm"));
    setWindowTitle(QStringLiteral("Ruva - Picture"));
    setFixedSize(398, 232);
    // Only the position is new here: the width and height are read back from the size just fixed.
    ui::setFrameBounds(this, 196, 99, ui::frameWidth(this), ui::frameHeight(this));

    Label1 = makeLabel(QStringLiteral("Label1"), QStringLiteral("Picture file to save:"), 8, 40,
                       112, 13, true);
    Label2 =
        makeLabel(QStringLiteral("Label2"), QStringLiteral("Picture for:"), 8, 12, 64, 13, true);
    Label3 = makeLabel(QStringLiteral("Label3"), QStringLiteral("&Files:"), 8, 68, 24, 13, false);
    Label4 = makeLabel(QStringLiteral("Label4"), QStringLiteral("List files of &Type:"), 8, 188, 79,
                       13, false);
    Label5 = makeLabel(QStringLiteral("Label5"), QStringLiteral("&Directories:"), 160, 68, 53, 13,
                       false);
    Label6 =
        makeLabel(QStringLiteral("Label6"), QStringLiteral("Dri&ves:"), 160, 188, 33, 13, false);
    // Each filter is a label and a pattern separated by a bar. The second one lists every file,
    // which is how icons and metafiles can be reached.
    makeBrowsingBoxes(QStringLiteral("BitMap files (*.bmp)|*.bmp|All files (*.*)|*.*"));
    CloseButton = makeButton(QStringLiteral("CloseButton"), QStringLiteral("&Cancel"), 316, 64);
    SaveButton = makeButton(QStringLiteral("SaveButton"), QStringLiteral("&Save"), 316, 8);
    // The name box starts empty, so Save stays off until FileToSaveBoxChange sees some text.
    SaveButton->setEnabled(false);
    FileToSaveBox = makeEdit(QStringLiteral("FileToSaveBox"), 124, 36, 181, 20);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(316, 148, 77, 77);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Image1 = new media::PictureBox(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    // One pixel in from each side of the panel (1 + 75 + 1 = 77), which leaves its raised edge of
    // line width 1 visible.
    Image1->setGeometry(1, 1, 75, 75);
    // The shortcut letter is L, because C already belongs to Cancel.
    ClearButton = makeButton(QStringLiteral("ClearButton"), QStringLiteral("C&lear"), 316, 36);
    PictureForBox = makeEdit(QStringLiteral("PictureForBox"), 124, 8, 181, 20);
    PictureForBox->setEnabled(false);

    // The array's order is the Tab order: the loop links each control to the one before it, hence
    // its start at 1. A new control has to be added here to get its place.
    QWidget* order[] = {FileBox,     DirectoryBox, FilterBox,     DriveBox,     SaveButton,
                        ClearButton, CloseButton,  FileToSaveBox, PictureForBox};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    connectCommon();
}

void TPictureForm::FileBoxClick() {
    // Only the displayed name is lower-cased. The load below uses the name as the file box gives
    // it, since a case-sensitive file system would not find the other spelling.
    FileToSaveBox->setText(plat::lowerAsciiLetters(FileBox->FileName()));
    try {
        Image1->setPicture(media::Picture::load(FileBox->FileName()));
    } catch (const ui::PictureTooLarge& e) {
        // A sound picture, only more than this machine holds: not to be called invalid.
        ui::messageBox(QString::fromStdString(e.what()), QStringLiteral("Ruva"),
                       ui::MsgIcon::Information, ui::MsgButtons::Ok);
    } catch (const std::exception&) {
        ui::messageBox(kInvalidBitmapMessage, QStringLiteral("Ruva"), ui::MsgIcon::Information,
                       ui::MsgButtons::Ok);
    }
}

void TPictureForm::FileToSaveBoxChange() {
    SaveButton->setEnabled(!FileToSaveBox->text().isEmpty());
}

// An icon or a metafile goes to the clipboard, and so into the entry, as a bitmap of the picture
// at its natural size: the entry's field holds bitmaps only.
void TPictureForm::SaveButtonClick() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QImage bitmap = Image1->picture().toBitmap();
    // Without a previewed picture the bitmap is null. Clearing the clipboard then keeps whatever
    // it held before from being pasted into the entry.
    if (bitmap.isNull())
        clipboard->clear();
    else
        clipboard->setImage(bitmap);
    // The record must be in edit state before the paste changes its field, and Post then stores
    // it. An exception in any of these steps skips accept(), so the dialog does not close as if
    // saved.
    m_table.Edit();
    m_picture.PasteFromClipboard();
    m_table.Post();
    accept();
}
