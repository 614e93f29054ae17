// A picture of the kinds picture files hold (bitmaps, icons and metafiles), loaded from its file.
#pragma once

#include <QImage>
#include <QString>

#include "platform/ui/Wmf.h"

class QPainter;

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

}  // namespace media
