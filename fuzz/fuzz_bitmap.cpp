// Reads arbitrary bytes as a bitmap, twice: as a file chosen for the picture field and as the
// field's own bytes. Whatever the bytes, the answer is a picture, "not a valid bitmap" or "too
// large", never a crash, a hang or an allocation beyond the picture limit.
#include <unistd.h>

#include <QGuiApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "media/PictureFile.h"
#include "platform/core/Error.h"
#include "platform/ui/BitmapFile.h"
#include "platform/ui/PictureLimit.h"

namespace {

std::string g_file;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    char tmpl[] = "/tmp/ruva-fuzz-bmp-XXXXXX";
    if (!mkdtemp(tmpl))
        std::abort();
    g_file = std::string(tmpl) + "/fuzz.bmp";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(g_file.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        media::Picture::load(QString::fromStdString(g_file));
    } catch (const ui::PictureTooLarge&) {
    } catch (const plat::Error& e) {
        if (!std::strstr(e.what(), "is not a valid bitmap") && !std::strstr(e.what(), "Cannot"))
            std::abort();
    }
    ui::decodePictureField(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
