// The picture attachment dialog with its preview, and the pictures it loads: bitmaps, icons and
// metafiles.
#pragma once

#include <QImage>
#include <QWidget>

#include "Sound.h"
#include "platform/ui/Wmf.h"

class QFrame;

namespace ui {
class DBImage;
}

namespace media {

// One picture of the three kinds a picture file may hold.
class Picture {
  public:
    enum class Kind { None, Bitmap, Icon, Metafile };

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == Kind::None; }
    QSize naturalSize() const;
    // The picture as a bitmap at its natural size; an icon's transparent parts and a metafile's
    // background are white.
    QImage toBitmap() const;
    // Draws it stretched to r.
    void draw(QPainter& p, const QRect& r) const;

    // Chooses the kind by the file's extension (BMP, ICO or WMF: the characters after the last
    // dot of the name, at most three, in any case) and loads it; fails with a plat::Error for
    // any other extension and for a file that is not a whole, valid picture of its kind.
    static Picture load(const QString& fileName);
    static Picture fromBitmap(const QImage& image);

  private:
    Kind m_kind = Kind::None;
    QImage m_image;  // bitmap or icon
    ui::Metafile m_metafile;
};

// Whether bytes hold a bitmap file whose pixel rows are all there (Qt's reader fills a cut-off
// file up silently).
bool isWholeBitmapFile(const QByteArray& bytes);

// The preview: one picture, stretched to the whole box whatever its proportions.
class PictureBox : public QWidget {
    Q_OBJECT
  public:
    explicit PictureBox(QWidget* parent = nullptr);
    const Picture& picture() const { return m_picture; }
    void setPicture(Picture p);

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    Picture m_picture;
};

}  // namespace media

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
