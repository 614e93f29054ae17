// Short sounds through the real output: sounds of 0.05 to 0.15 seconds (mono, stereo and one cut
// short) played by the main window's Play and by the sound dialog's Play into a recorded null
// sink (with-desktop --record), then each found in the recording at its whole length and its
// own pitch. Like the other real-sound test, playing and measuring are two steps, since the
// recording is complete only once the first step has ended.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <sndfile.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "MediaFixture.h"

using namespace media_test;
using namespace testing_support;

namespace {

struct Short {
    const char* name;
    double frequency;
    double seconds;  // what the file holds
    int channels;
    bool cut;  // its data chunk claims more than the file holds
};

const Short kShorts[] = {{"mono 0.05 s", 440, 0.05, 1, false},
                         {"mono 0.10 s", 660, 0.10, 1, false},
                         {"stereo 0.15 s", 880, 0.15, 2, false},
                         {"cut off at 0.11 s", 550, 0.11, 1, true}};

constexpr int kRate = 44100;
constexpr double kLevel = 0.5;

// The WAV bytes of one short sound, through libsndfile.
std::string shortWav(const Short& s, const std::string& path) {
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = s.channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    const double written = s.cut ? s.seconds * 3 : s.seconds;
    const int frames = static_cast<int>(std::lround(written * kRate));
    std::vector<float> samples(static_cast<std::size_t>(frames * s.channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < s.channels; ++c)
            samples[static_cast<std::size_t>(i * s.channels + c)] = static_cast<float>(
                kLevel * std::sin(2 * std::numbers::pi * s.frequency * i / kRate));
    sf_writef_float(f, samples.data(), frames);
    sf_close(f);
    std::string bytes = testing_support::readFile(path);
    if (s.cut)
        bytes.resize(44 + static_cast<std::size_t>(std::lround(s.seconds * kRate)) * 2);
    testing_support::writeFile(path, bytes);
    return bytes;
}

// A stretch of sound in the recording.
struct Heard {
    double seconds = 0, frequency = 0;
};

// The stretches louder than a tenth of the level, split where it stays below that for 20 ms.
std::vector<Heard> stretchesIn(const QString& recording) {
    SF_INFO info{};
    SNDFILE* f = sf_open(recording.toLocal8Bit().constData(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
    if (!f)
        return {};
    std::vector<float> all(static_cast<std::size_t>(info.frames * info.channels));
    sf_readf_float(f, all.data(), info.frames);
    sf_close(f);
    std::vector<float> first(static_cast<std::size_t>(info.frames));
    for (std::size_t i = 0; i < first.size(); ++i)
        first[i] = all[i * static_cast<std::size_t>(info.channels)];

    std::vector<Heard> out;
    const std::int64_t gap = info.samplerate / 50;
    std::int64_t start = -1, last = -1;
    auto close = [&] {
        if (start < 0)
            return;
        Heard h;
        h.seconds = static_cast<double>(last - start + 1) / info.samplerate;
        int rises = 0;
        for (std::int64_t i = start + 1; i <= last; ++i)
            if (first[static_cast<std::size_t>(i - 1)] < 0 &&
                first[static_cast<std::size_t>(i)] >= 0)
                ++rises;
        h.frequency = rises / h.seconds;
        if (h.seconds > 0.01)
            out.push_back(h);
        start = -1;
    };
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(first.size()); ++i) {
        if (std::abs(first[static_cast<std::size_t>(i)]) < kLevel / 10)
            continue;
        if (start >= 0 && i - last > gap)
            close();
        if (start < 0)
            start = i;
        last = i;
    }
    close();
    return out;
}

TEST(RealSound, PlaysShortSoundsFromTheMainWindowAndTheDialog) {
    if (qEnvironmentVariableIsEmpty("WITH_DESKTOP_SINK"))
        GTEST_SKIP() << "needs a recorded sound sink: ctest runs this as media_short_sounds";
    testing_support::TempDir files;
    std::vector<EntryValues> entries;
    std::vector<QString> paths;
    for (const Short& s : kShorts) {
        const std::string path = files.file(std::string(s.name).substr(0, 4) +
                                            std::to_string(static_cast<int>(s.frequency)) + ".wav");
        entries.push_back({.description = QString::fromLatin1(s.name), .sound = shortWav(s, path)});
        paths.push_back(QString::fromStdString(path));
    }
    Program p(entries);
    p.start();
    QSignalSpy ended(p.form->SoundPlayer, &audio::WaveDevice::notify);
    auto waitForTheEnd = [&](const char* what) {
        ASSERT_TRUE(p.rec.errors.isEmpty())
            << what << ": " << p.rec.errors.join('\n').toStdString();
        ASSERT_TRUE(ended.wait(5000)) << what << " never ended";
        QTest::qWait(150);  // a clear gap before the next
    };
    for (const Short& s : kShorts) {
        p.go(QString::fromLatin1(s.name));
        ASSERT_TRUE(p.form->PlaySoundButton->isEnabled()) << s.name;
        p.form->PlaySoundButton->click();
        waitForTheEnd(s.name);
    }
    p.sound->show();
    for (const QString& path : paths) {
        p.sound->FileToSaveBox->setText(path);
        p.sound->PlayButton->click();
        waitForTheEnd(path.toLocal8Bit().constData());
    }
    p.sound->hide();
    QTest::qWait(300);  // the recorder's latency
}

TEST(RealSound, TheRecordingHoldsEveryShortSoundWhole) {
    const QString recording = qEnvironmentVariable("RUVA_SOUND_RECORDING");
    if (recording.isEmpty())
        GTEST_SKIP()
            << "needs the recording of RealSound.PlaysShortSoundsFromTheMainWindowAndTheDialog";
    ASSERT_TRUE(QFile::exists(recording));
    const std::vector<Heard> heard = stretchesIn(recording);
    const std::size_t n = std::size(kShorts);
    ASSERT_EQ(heard.size(), 2 * n)
        << "every sound, once from the main window, once from the dialog";
    for (std::size_t i = 0; i < heard.size(); ++i) {
        const Short& s = kShorts[i % n];
        std::printf("%-18s %s: %.3f s at %.0f Hz\n", s.name, i < n ? "main window" : "dialog",
                    heard[i].seconds, heard[i].frequency);
        EXPECT_NEAR(heard[i].seconds, s.seconds, 0.01)
            << s.name << (i < n ? " (main)" : " (dialog)");
        EXPECT_NEAR(heard[i].frequency, s.frequency, s.frequency * 0.05) << s.name;
    }
}

}  // namespace
