// What the attachment dialogs and windows are handed, without the whole main window: a real
// entry table in a temporary directory with its data source, a stand-in main window with the
// description box and picture box bound to it, and the sound player. Failures and message boxes
// are recorded instead of shown; the current directory is put back afterwards.
#pragma once

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <ostream>
#include <string>

#include "platform/audio/WaveDevice.h"
#include "platform/data/Table.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/FormGeometry.h"
#include "support/EntryFixture.h"
#include "support/TempDir.h"

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace media_test {

class KeepCurrentDirectory {
  public:
    KeepCurrentDirectory() : m_dir(QDir::currentPath()) {}
    ~KeepCurrentDirectory() { QDir::setCurrent(m_dir); }

  private:
    QString m_dir;
};

// Records failures shown by the default error display and the program's own message boxes.
class Recorder {
  public:
    Recorder() {
        ui::Application::setTitle(QStringLiteral("Ruva 3.0"));
        ui::Application::setErrorSink([this](const QString& m) { errors << m; });
        ui::setMessageBoxAnswerer([this](const QString& text, const QString& caption) {
            boxes << caption + QStringLiteral(": ") + text;
            return ui::MsgResult::Ok;
        });
    }
    ~Recorder() {
        ui::Application::setErrorSink(nullptr);
        ui::setMessageBoxAnswerer(nullptr);
    }
    QStringList errors, boxes;
};

struct Entry {
    QString description;
    std::string sound, picture;  // empty: none
};

class MainParts {
  public:
    explicit MainParts(const std::vector<Entry>& entries = {{QStringLiteral("Alpha"), {}, {}}}) {
        testing_support::createEntryTable(dir.path());
        {
            auto w = testing_support::openEntryTable(dir.path());
            for (const Entry& e : entries) {
                w->Insert();
                w->FieldByName(QStringLiteral("Descriptio")).setText(e.description);
                if (!e.sound.empty())
                    w->FieldByName(QStringLiteral("Sound")).setBlob(e.sound);
                if (!e.picture.empty())
                    w->FieldByName(QStringLiteral("Picture")).setBlob(e.picture);
                w->Post();
            }
        }
        table = testing_support::openEntryTable(dir.path());
        table->setIndexName(QStringLiteral("Descriptio"));
        table->First();
        source = std::make_unique<data::DataSource>(table.get());
        window = std::make_unique<QWidget>();
        window->resize(583, 368);
        ui::setFrameBounds(window.get(), 100, 50, 600, 450);
        descriptionBox = new ui::DBEdit(window.get());
        descriptionBox->setGeometry(10, 10, 200, 20);
        descriptionBox->bind(source.get(), QStringLiteral("DESCRIPTIO"));
        picture = new ui::DBImage(window.get());
        picture->setGeometry(380, 224, 109, 109);
        picture->bind(source.get(), QStringLiteral("Picture"));
    }
    ~MainParts() {
        window.reset();  // the bound controls go before their data source
        source.reset();
    }
    std::string dirPath() const { return dir.path(); }
    QString path(const std::string& name) const { return QString::fromStdString(dir.file(name)); }

    // A field of record recno as stored on disk, read through a fresh table object.
    std::string stored(const QString& field, std::uint32_t recno = 1) const {
        auto t = testing_support::openEntryTable(dir.path(), true);
        t->First();
        while (!t->Eof() && t->RecNo() != recno) t->Next();
        if (t->Eof())
            return "(no record)";
        data::Field& f = t->FieldByName(field);
        return f.isBlob() ? f.blob() : f.Text().toStdString();
    }
    int storedCount() const {
        auto t = testing_support::openEntryTable(dir.path(), true);
        return t->RecordCount();
    }

    testing_support::TempDir dir;
    KeepCurrentDirectory keep;
    Recorder rec;
    std::unique_ptr<data::Table> table;
    std::unique_ptr<data::DataSource> source;
    std::unique_ptr<QWidget> window;
    ui::DBEdit* descriptionBox = nullptr;
    ui::DBImage* picture = nullptr;
    audio::WaveDevice player;
};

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
    auto le = [](std::uint32_t v, int bytes) {
        std::string s;
        for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return s;
    };
    const auto size = static_cast<std::uint32_t>(pcm.size());
    return "RIFF" + le(36 + size, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(rate, 4) +
           le(rate * 2, 4) + le(2, 2) + le(16, 2) + "data" + le(size, 4) + pcm;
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

}  // namespace media_test
