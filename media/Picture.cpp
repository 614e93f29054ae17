// The picture dialog and its pictures.
#include "Picture.h"

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include <cstdint>
#include <optional>

#include "platform/core/Error.h"
#include "platform/core/LittleEndian.h"
#include "platform/data/Table.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/FileBoxes.h"
#include "platform/ui/FormGeometry.h"
#include "platform/ui/PictureLimit.h"
#include "store/EntryTable.h"

namespace le = plat::le;

namespace media {
namespace {

std::string local(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

QByteArray readWhole(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw plat::IoError("Cannot open file " + local(fileName));
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw plat::IoError("Cannot read file " + local(fileName));
    return bytes;
}

// Refuses, before anything is decoded, a picture larger than this machine holds.
void requireFits(QImageReader& reader, const QString& fileName) {
    ui::requirePictureFits(reader.size(), reader.imageFormat(),
                           "The picture in the file " + local(fileName));
}

QImage readImage(const QString& fileName, const char* format, bool largest) {
    QImageReader reader(fileName, format);
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    requireFits(reader, fileName);
    QImage best = reader.read();
    if (best.isNull())
        throw plat::Error("The file " + local(fileName) + " is not a valid " + format + " image");
    if (largest)
        while (reader.jumpToNextImage()) {
            requireFits(reader, fileName);
            const QImage next = reader.read();
            if (!next.isNull() && next.width() * next.height() > best.width() * best.height())
                best = next;
        }
    return best;
}

// The extension that chooses the kind: after the last dot of the file's name, at most three
// characters, upper-cased.
QString kindExtension(const QString& fileName) {
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString ext = name.mid(dot + 1);
    return ext.size() <= 3 ? ext.toUpper() : QString();
}

}  // namespace

namespace {

struct BitmapHeader {
    std::int64_t width = 0, height = 0;  // height negative: rows top-down
    int bpp = 0;
    std::uint32_t offset = 0, compression = 0;
};

std::optional<BitmapHeader> bitmapHeader(const QByteArray& b) {
    if (b.size() < 26 || b.at(0) != 'B' || b.at(1) != 'M')
        return std::nullopt;
    BitmapHeader h;
    h.offset = le::get32(b.constData() + 10);
    const std::uint32_t header = le::get32(b.constData() + 14);
    if (header == 12) {
        h.width = le::get16(b.constData() + 18);
        h.height = le::get16(b.constData() + 20);
        h.bpp = le::get16(b.constData() + 24);
    } else if (header >= 40 && b.size() >= 34) {
        h.width = static_cast<std::int32_t>(le::get32(b.constData() + 18));
        h.height = static_cast<std::int32_t>(le::get32(b.constData() + 22));
        h.bpp = le::get16(b.constData() + 28);
        h.compression = le::get32(b.constData() + 30);
    } else {
        return std::nullopt;
    }
    if (h.width <= 0 || h.height == 0 || h.bpp == 0)
        return std::nullopt;
    return h;
}

}  // namespace

bool isWholeBitmapFile(const QByteArray& b) {
    const std::optional<BitmapHeader> h = bitmapHeader(b);
    if (!h)
        return false;
    if (h->compression != 0 && h->compression != 3)
        return h->offset < static_cast<std::uint64_t>(b.size());  // run-length data: Qt checks it
    const std::int64_t rowBytes = (h->width * h->bpp + 31) / 32 * 4;
    return static_cast<std::int64_t>(h->offset) +
               rowBytes * (h->height < 0 ? -h->height : h->height) <=
           b.size();
}

// ---- pictures -----------------------------------------------------------------------------

Picture Picture::load(const QString& fileName) {
    ui::pictureLimitMiB();  // Qt's readers take no more than that
    const QString ext = kindExtension(fileName);
    Picture p;
    if (ext == QLatin1String("BMP")) {
        QByteArray bytes = readWhole(fileName);
        if (!isWholeBitmapFile(bytes))
            throw plat::Error("The file " + local(fileName) + " is not a valid bitmap");
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer, "BMP");
        if (!reader.size().isValid()) {
            // Qt's reader refuses sides it cannot hold; the header still tells the size.
            const BitmapHeader h = *bitmapHeader(bytes);
            ui::requirePictureFits(
                QSize(static_cast<int>(std::min<std::int64_t>(h.width, INT32_MAX)),
                      static_cast<int>(
                          std::min<std::int64_t>(h.height < 0 ? -h.height : h.height, INT32_MAX))),
                QImage::Format_RGB32, "The picture in the file " + local(fileName));
        }
        requireFits(reader, fileName);
        p.m_image = reader.read();
        if (p.m_image.isNull())
            throw plat::Error("The file " + local(fileName) + " is not a valid bitmap");
        p.m_kind = Kind::Bitmap;
    } else if (ext == QLatin1String("ICO")) {
        readWhole(fileName);  // the same message as the others for a file that cannot be opened
        p.m_image = readImage(fileName, "ico", true);
        p.m_kind = Kind::Icon;
    } else if (ext == QLatin1String("WMF")) {
        p.m_metafile = ui::Metafile::fromBytes(readWhole(fileName));
        p.m_kind = Kind::Metafile;
    } else {
        throw plat::Error("Unknown picture file extension (." + local(ext.toLower()) + ")");
    }
    return p;
}

Picture Picture::fromBitmap(const QImage& image) {
    Picture p;
    if (!image.isNull()) {
        p.m_image = image;
        p.m_kind = Kind::Bitmap;
    }
    return p;
}

QSize Picture::naturalSize() const {
    switch (m_kind) {
        case Kind::Bitmap:
        case Kind::Icon:
            return m_image.size();
        case Kind::Metafile:
            return m_metafile.naturalSize();
        case Kind::None:
            break;
    }
    return {};
}

QImage Picture::toBitmap() const {
    switch (m_kind) {
        case Kind::Bitmap:
            return m_image;
        case Kind::Icon: {
            QImage out(m_image.size(), QImage::Format_RGB32);
            out.fill(Qt::white);
            QPainter p(&out);
            p.drawImage(0, 0, m_image);
            return out;
        }
        case Kind::Metafile:
            return m_metafile.toImage();
        case Kind::None:
            break;
    }
    return {};
}

void Picture::draw(QPainter& p, const QRect& r) const {
    switch (m_kind) {
        case Kind::Bitmap:
        case Kind::Icon:
            p.save();
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(r, m_image);
            p.restore();
            break;
        case Kind::Metafile:
            m_metafile.play(p, r);
            break;
        case Kind::None:
            break;
    }
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(Picture p) {
    m_picture = std::move(p);
    update();
}

void PictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setClipRect(rect());
    m_picture.draw(p, rect());
}

}  // namespace media

// ---- the picture dialog -------------------------------------------------------------------

TPictureForm::TPictureForm(QWidget* mainWindow, QLineEdit* descriptionBox, data::Table& table,
                           ui::DBImage& picture, QWidget* parent)
    : AttachmentForm(mainWindow, descriptionBox, table, store::kPictureField, parent),
      m_picture(picture) {
    setObjectName(QStringLiteral("PictureForm"));
    setWindowTitle(QStringLiteral("Ruva - Picture"));
    setFixedSize(398, 232);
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
    makeBrowsingBoxes(QStringLiteral("BitMap files (*.bmp)|*.bmp|All files (*.*)|*.*"));
    CloseButton = makeButton(QStringLiteral("CloseButton"), QStringLiteral("&Cancel"), 316, 64);
    SaveButton = makeButton(QStringLiteral("SaveButton"), QStringLiteral("&Save"), 316, 8);
    SaveButton->setEnabled(false);
    FileToSaveBox = makeEdit(QStringLiteral("FileToSaveBox"), 124, 36, 181, 20);
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(316, 148, 77, 77);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Image1 = new media::PictureBox(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(1, 1, 75, 75);
    ClearButton = makeButton(QStringLiteral("ClearButton"), QStringLiteral("C&lear"), 316, 36);
    PictureForBox = makeEdit(QStringLiteral("PictureForBox"), 124, 8, 181, 20);
    PictureForBox->setEnabled(false);

    QWidget* order[] = {FileBox,     DirectoryBox, FilterBox,     DriveBox,     SaveButton,
                        ClearButton, CloseButton,  FileToSaveBox, PictureForBox};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    connectCommon();
}

void TPictureForm::FileBoxClick() {
    FileToSaveBox->setText(media::lowerAsciiLetters(FileBox->FileName()));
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
    if (bitmap.isNull())
        clipboard->clear();
    else
        clipboard->setImage(bitmap);
    m_table.Edit();
    m_picture.PasteFromClipboard();
    m_table.Post();
    accept();
}
