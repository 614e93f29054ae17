// The picture limit and Qt's readers.
#include "PictureLimit.h"

#include <QImageReader>

#include <unistd.h>

#include <algorithm>

namespace ui {
namespace {

// Derives one memory limit from the machine's physical memory and tests picture sizes against it.
// The limit is computed on first use and handed to Qt's readers at that same moment, so a reader
// that runs earlier has not been given it. requirePictureFits asks for the limit, compares it with
// the bytes the size would take, and throws when the picture exceeds it.
constexpr int kQtDefaultMiB = 128;
constexpr int kMostMiB = 1024;

int machineLimitMiB() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return kMostMiB;
    // A machine with 2 GiB gives 512; one with 16 GiB gives 4096, which the clamp cuts to 1024.
    const std::uint64_t quarter = std::uint64_t(pages) * std::uint64_t(pageSize) / 4 / (1 << 20);
    return static_cast<int>(std::clamp<std::uint64_t>(quarter, kQtDefaultMiB, kMostMiB));
}

}  // namespace

int pictureLimitMiB() {
    static const int mib = [] {
        const int limit = machineLimitMiB();
        // Qt compares in whole MiB; the check below is exact, so Qt's own never refuses first.
        QImageReader::setAllocationLimit(limit + 1);
        return limit;
    }();
    return mib;
}

std::uint64_t pictureBytes(QSize size, QImage::Format format) {
    if (size.width() <= 0 || size.height() <= 0)
        return 0;
    int bits = QImage::toPixelFormat(format).bitsPerPixel();
    if (format == QImage::Format_Invalid || bits <= 0)
        bits = 32;
    // Each row is padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 16 bytes, not
    // 15.
    const std::uint64_t line = (std::uint64_t(size.width()) * std::uint64_t(bits) + 31) / 32 * 4;
    return line * std::uint64_t(size.height());
}

void requirePictureFits(QSize size, QImage::Format format, const std::string& what) {
    const std::uint64_t limit = std::uint64_t(pictureLimitMiB()) << 20;
    // An empty size counts as 0 bytes and so passes.
    if (size.width() <= kMostPictureSide && size.height() <= kMostPictureSide &&
        pictureBytes(size, format) <= limit)
        return;
    throw PictureTooLarge(what + " is too large to be shown: it has " +
                          std::to_string(size.width()) + " x " + std::to_string(size.height()) +
                          " pixels, and this computer shows pictures of up to " +
                          std::to_string(kMostPictureSide) + " pixels a side and " +
                          std::to_string(pictureLimitMiB()) + " MB.");
}

}  // namespace ui
