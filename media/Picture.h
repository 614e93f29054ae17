// The picture attachment dialog.
#pragma once

#include "AttachmentForm.h"

class QFrame;

namespace ui {
class DBImage;
}
namespace media {
class PictureBox;
}

// The picture dialog. Save stores the previewed picture through the clipboard and the main
// window's picture box, so the clipboard holds it afterwards.
class TPictureForm : public media::AttachmentForm {
    Q_OBJECT
  public:
    // picture: the main window's picture box, bound to the entry's picture field.
    TPictureForm(QWidget* mainWindow, QLineEdit* descriptionBox, data::Table& table,
                 ui::DBImage& picture, QWidget* parent = nullptr);

    void FileBoxClick() override;
    void FileToSaveBoxChange() override;
    void SaveButtonClick() override;

    QFrame* Panel1 = nullptr;
    media::PictureBox* Image1 = nullptr;

  private:
    ui::DBImage& m_picture;
};

inline const QString kInvalidBitmapMessage = QStringLiteral(
    "The file you selected is an invalid bitmap file. Please select another .BMP file.");
