// Real sound: an entry's sound played through the main window into a recorded null sound sink
// (with-desktop --record), then the recording measured with sox against the stored sound. The
// two halves run as two steps of one test (the recording is complete only after the first step
// has ended); run alone, each says why it skipped.
#include <gtest/gtest.h>

#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "MediaFixture.h"

using namespace media_test;
using namespace testing_support;

namespace {

// Half a second at 440 Hz, then half a second at 880 Hz, at half of full scale.
std::string tune() {
    return wavBytes({{440, 0.5}, {880, 0.5}}, 0.5, 44100);
}

struct Stat {
    double length = 0, maximum = 0, rms = 0, frequency = 0;
};

// sox's "stat" of a file, after the given effects.
Stat soxStat(const QString& file, const QStringList& effects) {
    QProcess sox;
    sox.start(QStringLiteral("sox"), QStringList{file, QStringLiteral("-n")} + effects +
                                         QStringList{QStringLiteral("stat")});
    EXPECT_TRUE(sox.waitForFinished(30000));
    const QString out = QString::fromLocal8Bit(sox.readAllStandardError());
    auto value = [&out](const char* label) {
        const QRegularExpression re(QLatin1String(label) + QStringLiteral(R"(:\s+(-?[0-9.]+))"));
        const QRegularExpressionMatch m = re.match(out);
        EXPECT_TRUE(m.hasMatch()) << label << " in:\n" << out.toStdString();
        return m.captured(1).toDouble();
    };
    return {value("Length \\(seconds\\)"), value("Maximum amplitude"), value("RMS     amplitude"),
            value("Rough   frequency")};
}

const QStringList kTrimSilence = {QStringLiteral("silence"), QStringLiteral("1"),
                                  QStringLiteral("0.005"),   QStringLiteral("0.5%"),
                                  QStringLiteral("reverse"), QStringLiteral("silence"),
                                  QStringLiteral("1"),       QStringLiteral("0.005"),
                                  QStringLiteral("0.5%"),    QStringLiteral("reverse")};

TEST(RealSound, PlaysAStoredEntrysSound) {
    if (qEnvironmentVariableIsEmpty("WITH_DESKTOP_SINK"))
        GTEST_SKIP() << "needs a recorded sound sink: ctest runs this as media_real_sound";
    Program p({{.description = QStringLiteral("Tune"), .sound = tune()}});
    p.start();
    p.go(QStringLiteral("Tune"));
    ASSERT_TRUE(p.form->PlaySoundButton->isEnabled());
    QSignalSpy ended(p.form->SoundPlayer, &audio::WaveDevice::notify);
    p.form->PlaySoundButton->click();
    ASSERT_TRUE(p.rec.errors.isEmpty()) << p.rec.errors.join('\n').toStdString();
    EXPECT_TRUE(p.form->SoundPlayer->isPlaying());  // the click returned while it sounds
    ASSERT_TRUE(ended.wait(10000));
    QTest::qWait(300);  // the recorder's latency
}

TEST(RealSound, TheRecordingHoldsTheWholeSoundAtItsLevel) {
    const QString recording = qEnvironmentVariable("RUVA_SOUND_RECORDING");
    if (recording.isEmpty())
        GTEST_SKIP() << "needs the recording of RealSound.PlaysAStoredEntrysSound";
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty())
        GTEST_SKIP() << "sox is not installed";
    ASSERT_TRUE(QFile::exists(recording));
    testing_support::TempDir dir;
    testing_support::writeFile(dir.file("source.wav"), tune());
    const QString source = QString::fromStdString(dir.file("source.wav"));
    const Stat want = soxStat(source, {});
    const Stat got = soxStat(recording, kTrimSilence);
    std::printf("source: %.3f s, max %.4f, rms %.4f; recorded: %.3f s, max %.4f, rms %.4f\n",
                want.length, want.maximum, want.rms, got.length, got.maximum, got.rms);
    EXPECT_NEAR(got.length, want.length, 0.03);
    EXPECT_NEAR(got.maximum, want.maximum, 0.02);
    EXPECT_NEAR(got.rms, want.rms, 0.02);
    // Both halves arrived, in their order.
    const QString trimmed = QString::fromStdString(dir.file("trimmed.wav"));
    QProcess::execute(QStringLiteral("sox"), QStringList{recording, trimmed} + kTrimSilence);
    const Stat first =
        soxStat(trimmed, {QStringLiteral("trim"), QStringLiteral("0.05"), QStringLiteral("0.4")});
    const Stat second =
        soxStat(trimmed, {QStringLiteral("trim"), QStringLiteral("0.55"), QStringLiteral("0.4")});
    std::printf("halves: %.0f Hz, %.0f Hz\n", first.frequency, second.frequency);
    EXPECT_NEAR(first.frequency, 440, 22);
    EXPECT_NEAR(second.frequency, 880, 44);
}

}  // namespace
