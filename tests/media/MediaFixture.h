// What the attachment tests make: WAV sounds, image files and pictures whose pixels tell where
// they are; and a way to keep any sound server away.
#pragma once

#include <QBuffer>
#include <QImage>
#include <QString>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>

#include "platform/core/LittleEndian.h"
#include "support/MainWindowFixture.h"

namespace media_test {

// A mono 16-bit PCM WAV file: each part a sine of its frequency and seconds, at level (of full
// scale).
struct Tone {
    double frequency, seconds;
};
inline std::string wavBytes(std::initializer_list<Tone> tones, double level = 0.5,
                            int rate = 44100) {
    std::string pcm;
    for (const Tone& t : tones) {
        const int n = static_cast<int>(std::lround(t.seconds * rate));
        for (int i = 0; i < n; ++i) {
            const auto s = static_cast<std::int16_t>(std::lround(
                level * 32767 * std::sin(2 * std::numbers::pi * t.frequency * i / rate)));
            pcm.push_back(static_cast<char>(s & 0xFF));
            pcm.push_back(static_cast<char>((s >> 8) & 0xFF));
        }
    }
    namespace le = plat::le;
    const auto size = static_cast<std::uint32_t>(pcm.size());
    std::string wav = "RIFF";
    le::append32(wav, 36 + size);
    wav += "WAVEfmt ";
    le::append32(wav, 16);  // the format chunk's size
    le::append16(wav, 1);   // PCM
    le::append16(wav, 1);   // mono
    le::append32(wav, static_cast<std::uint32_t>(rate));
    le::append32(wav, static_cast<std::uint32_t>(rate * 2));  // bytes a second
    le::append16(wav, 2);                                     // bytes a frame
    le::append16(wav, 16);                                    // bits a sample
    wav += "data";
    le::append32(wav, size);
    return wav + pcm;
}

inline std::string imageFile(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, format);
    return bytes.toStdString();
}

// A picture whose every pixel tells where it is: red = x, green = y (both modulo 256), blue 100.
inline QImage coordinateImage(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, 100));
    return img;
}

inline QImage sameFormat(const QImage& i) {
    return i.convertToFormat(QImage::Format_RGB32);
}

// Keeps any sound server away from a test that must run without one.
inline bool forceNoSoundServer() {
    if (!qEnvironmentVariableIsEmpty("WITH_DESKTOP_SINK"))
        return false;
    qputenv("PULSE_SERVER", "unix:/nonexistent/ruva-test-no-server");
    return true;
}

}  // namespace media_test
