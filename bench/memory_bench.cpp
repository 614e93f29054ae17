// ruva-bench-memory KIND MB: the memory a large blob costs in the real main window (offscreen),
// from attaching it to the end of the program. KIND is sound (a WAV of MB megabytes stored
// through the sound dialog and played), picture (a 24-bit bitmap of about MB megabytes chosen,
// saved through the picture dialog and shown full size) or text (MB megabytes of text pasted
// into the information box and stored by Update); then Exit. It prints the peak resident size
// beside the blob's size and the program's size before the blob came, and what stays resident
// once the work is done (the steady cost, freed memory given back first); run it under
// /usr/bin/time -v for the kernel's own figure.
#include <malloc.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ProcessMemory.h"
#include "app/Ruvar1.h"
#include "media/Fullpic.h"
#include "media/Picture.h"
#include "media/PictureBox.h"
#include "media/Sound.h"
#include "platform/audio/WaveDevice.h"
#include "platform/data/Table.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataControls.h"
#include "store/EntryTable.h"

namespace {

namespace fs = std::filesystem;

void le(std::ofstream& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A 16-bit mono WAV of about mb megabytes: a slow sweep, so that nothing compresses it away.
std::uint64_t writeWav(const std::string& path, double mb) {
    const std::uint32_t data = static_cast<std::uint32_t>(mb * 1e6) / 2 * 2;
    std::ofstream out(path, std::ios::binary);
    out << "RIFF";
    le(out, 36 + data, 4);
    out << "WAVEfmt ";
    le(out, 16, 4);
    le(out, 1, 2);
    le(out, 1, 2);
    le(out, 44100, 4);
    le(out, 88200, 4);
    le(out, 2, 2);
    le(out, 16, 2);
    out << "data";
    le(out, data, 4);
    std::string chunk(1 << 20, '\0');
    for (std::uint32_t done = 0, i = 0; done < data;) {
        const std::uint32_t n = std::min<std::uint32_t>(data - done, chunk.size());
        for (std::uint32_t k = 0; k < n; k += 2, ++i) {
            const auto s = static_cast<std::int16_t>(8000 * std::sin(i * 0.05 + i * 1e-7 * i));
            chunk[k] = static_cast<char>(s & 0xFF);
            chunk[k + 1] = static_cast<char>((s >> 8) & 0xFF);
        }
        out.write(chunk.data(), n);
        done += n;
    }
    return 44 + data;
}

// A 24-bit bitmap of about mb megabytes, square.
std::uint64_t writeBitmap(const std::string& path, double mb) {
    const auto side = static_cast<std::uint32_t>(std::sqrt(mb * 1e6 / 3));
    const std::uint32_t row = (side * 3 + 3) & ~3u;
    std::ofstream out(path, std::ios::binary);
    out << "BM";
    le(out, 54 + row * side, 4);
    le(out, 0, 4);
    le(out, 54, 4);
    le(out, 40, 4);
    le(out, side, 4);
    le(out, side, 4);
    le(out, 1, 2);
    le(out, 24, 2);
    le(out, 0, 4);
    le(out, row * side, 4);
    le(out, 2835, 4);
    le(out, 2835, 4);
    le(out, 0, 4);
    le(out, 0, 4);
    std::string line(row, '\0');
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            line[x * 3] = static_cast<char>(x);
            line[x * 3 + 1] = static_cast<char>(y);
            line[x * 3 + 2] = static_cast<char>(x ^ y);
        }
        out.write(line.data(), row);
    }
    return 54 + std::uint64_t(row) * side;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "sound") != 0 && std::strcmp(argv[1], "picture") != 0 &&
                      std::strcmp(argv[1], "text") != 0)) {
        std::fprintf(stderr, "usage: ruva-bench-memory sound|picture|text MB\n");
        return 2;
    }
    const std::string kind = argv[1];
    const double mb = std::atof(argv[2]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::string dir =
        (fs::temp_directory_path() / ("ruva-bench-memory-" + std::to_string(::getpid()))).string();
    fs::create_directories(dir);
    QDir::setCurrent(QString::fromStdString(dir));
    data::setStartupDirectory(dir);
    std::string failure;
    ui::Application::setErrorSink([&](const QString& m) { failure += m.toStdString() + "\n"; });
    ui::setMessageBoxAnswerer([&](const QString& text, const QString&) {
        failure += "message: " + text.toStdString() + "\n";
        return ui::MsgResult::Ok;
    });
    std::uint64_t bytes = 0;
    double before = 0, steady = 0;
    {
        TRuvaForm form;
        form.settingsPath = QString::fromStdString(dir + "/ruva.ini");
        form.exitProgram = [](int) {};
        ui::Application::guard([&] { form.FormCreate(); });
        TSoundForm sound(&form, form.DescriptionBox, form.VelloTable, *form.SoundPlayer);
        form.SoundForm = &sound;
        TPictureForm picture(&form, form.DescriptionBox, form.VelloTable, *form.DBImage);
        form.PictureForm = &picture;
        TFullPictureForm full(form.VelloDataSource);
        form.FullPictureForm = &full;
        form.show();
        QApplication::processEvents();
        ui::Application::guard([&] {
            form.VelloTable.Insert();
            form.VelloTable.FieldByName(store::kDescriptionField).setText("Large");
            form.VelloTable.Post();
        });
        if (kind == "text") {
            // The text is on the clipboard before it is pasted, as another program puts it
            // there: its copy there is that program's, not the box's.
            std::string text;
            const std::string line = "A line of the information text, 0123456789.\r\n";
            while (text.size() < mb * 1e6) text += line;
            bytes = text.size();
            QGuiApplication::clipboard()->setText(QString::fromStdString(text));
        }
        malloc_trim(0);
        before = bench::residentMB();
        bench::resetPeak();
        ui::Application::guard([&] {
            if (kind == "sound") {
                bytes = writeWav(dir + "/large.wav", mb);
                sound.show();
                sound.FileToSaveBox->setText(QString::fromStdString(dir + "/large.wav"));
                sound.SaveButton->click();
                form.PlaySoundButton->click();
                form.SoundPlayer->Close();
            } else if (kind == "picture") {
                bytes = writeBitmap(dir + "/large.bmp", mb);
                picture.show();
                picture.FileToSaveBox->setText(QString::fromStdString(dir + "/large.bmp"));
                picture.Image1->setPicture(
                    media::Picture::load(QString::fromStdString(dir + "/large.bmp")));
                picture.SaveButton->click();
                form.ShowPictureButton->click();
                QApplication::processEvents();
            } else {
                form.TextMemo->setFocus();
                form.TextMemo->pasteFromClipboard();
                QGuiApplication::clipboard()->clear();
                form.UpdateButton->click();
            }
            QApplication::processEvents();
            malloc_trim(0);
            steady = bench::residentMB();
            form.SaveSettingsAndExit();
        });
    }
    const double peak = bench::peakMB();
    const auto times = [&](double mbOver) { return mbOver * 1e6 / static_cast<double>(bytes); };
    std::printf(
        "%s of %.1f MB: resident before %.0f MB, peak %.0f MB: %.0f MB over, %.2f times "
        "the blob; steady %.0f MB: %.0f MB over, %.2f times\n",
        kind.c_str(), bytes / 1e6, before, peak, peak - before, times(peak - before), steady,
        steady - before, times(steady - before));
    if (!failure.empty())
        std::printf("failures:\n%s", failure.c_str());
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::fflush(nullptr);
    std::_Exit(failure.empty() ? 0 : 1);
}
