// How large a picture the program decodes: Qt's readers refuse anything above 128 MB of pixels
// by default, which a photograph of 6000 x 6000 already passes. The limit here is what this
// machine can hold instead, and a picture beyond it is told apart from a damaged one.
#pragma once

#include <QImage>
#include <QSize>

#include <cstdint>

#include "platform/core/Error.h"

namespace ui {

// A picture too large to be held in memory here; the message says how large it is.
class PictureTooLarge : public plat::Error {
  public:
    using plat::Error::Error;
};

// The longest side Qt's readers take.
constexpr int kMostPictureSide = 16384;

// The most memory one decoded picture may take, in MiB: 1 GiB, or a quarter of the machine's
// memory where that is less, never below Qt's own default. Qt's readers are given this limit
// the first time it is asked for.
int pictureLimitMiB();
// The memory a decoded picture of this size and pixel format takes.
std::uint64_t pictureBytes(QSize size, QImage::Format format);
// Throws PictureTooLarge, naming what, for a picture with a longer side or more pixels than
// this machine takes.
void requirePictureFits(QSize size, QImage::Format format, const std::string& what);

}  // namespace ui
