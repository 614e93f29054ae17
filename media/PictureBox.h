// The picture dialog's preview.
#pragma once

#include <QWidget>

#include "PictureFile.h"

namespace media {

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
