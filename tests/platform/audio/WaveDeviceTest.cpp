// The wave-audio device: every WAV encoding decodes to the sound that was written, other files
// and a machine without audio output fail with clear messages, and (with a sound server) a play
// runs to its end and starts again from the beginning.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>

#include <sndfile.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "platform/audio/WaveDevice.h"
#include "support/TempDir.h"

using namespace testing_support;

namespace {

// At this rate a quarter of a second is 5512 frames (22050 * 0.25 = 5512.5, cut down) and 110
// cycles of the 440 Hz sine. The expected counts below rest on these figures.
constexpr int kRate = 22050;
constexpr double kSeconds = 0.25;
constexpr double kLevel = 0.5;

// Writes a 440 Hz sine at half level in the given libsndfile format.
void writeSine(const std::string& path, int format, int channels = 1, int rate = kRate) {
    // For writing, libsndfile takes rate, channels and format from this structure, so it must be
    // filled before the file is opened.
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // ASSERT returns from this helper only; the calling test goes on and then fails on the file it
    // cannot open.
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    const int frames = static_cast<int>(rate * kSeconds);
    std::vector<float> samples(static_cast<std::size_t>(frames * channels));
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            samples[static_cast<std::size_t>(i * channels + c)] =
                static_cast<float>(kLevel * std::sin(2 * std::numbers::pi * 440.0 * i / rate));
    // Counts frames and not single samples, so stereo passes the same number as mono. libsndfile
    // converts the floats to the chosen encoding, and closing completes the header.
    sf_writef_float(f, samples.data(), frames);
    sf_close(f);
}

struct Decoded {
    std::int64_t frames = 0;
    int peak = 0;
    int cycles = 0;  // of the first channel: rises from below -1/8 to above +1/8 of full scale
};

// Reads from the current position to the end and leaves the file there, so a second call needs a
// rewind first. The peak covers the first channel only, as the cycles do.
Decoded decode(audio::WaveFile& w) {
    Decoded d;
    std::vector<std::int16_t> buf(static_cast<std::size_t>(1024 * w.channels()));
    bool low = false;
    // A read may return fewer than 1024 frames, and only 0 means the end.
    for (;;) {
        const std::int64_t n = w.read(buf.data(), 1024);
        if (n == 0)
            break;
        d.frames += n;
        for (std::int64_t i = 0; i < n; ++i) {
            const int s = buf[static_cast<std::size_t>(i * w.channels())];
            d.peak = std::max(d.peak, std::abs(s));
            if (s < -4096)
                low = true;
            // A cycle counts once the signal has been below -4096 and then rises above 4096, so
            // small coding noise around zero adds nothing. The rise at the very start has no low
            // before it and is not counted: 110 cycles give 109, which the tolerance of 2 in the
            // tests allows.
            if (low && s > 4096) {
                ++d.cycles;
                low = false;
            }
        }
    }
    return d;
}

struct Encoding {
    const char* name;
    int format;
    double peakTolerance;  // of full scale
};

class EveryWavEncoding : public ::testing::TestWithParam<Encoding> {};

TEST_P(EveryWavEncoding, DecodesToTheSoundThatWasWritten) {
    TempDir dir;
    const std::string path = dir.file("sound.wav");
    const int rate = kRate;
    writeSine(path, GetParam().format, 1, rate);
    audio::WaveFile w;
    w.open(QString::fromStdString(path));
    EXPECT_EQ(w.sampleRate(), rate);
    EXPECT_EQ(w.channels(), 1);
    const Decoded d = decode(w);
    EXPECT_NEAR(static_cast<double>(d.frames), rate * kSeconds, 600);  // ADPCM pads its blocks
    EXPECT_NEAR(d.peak / 32768.0, kLevel, GetParam().peakTolerance);
    EXPECT_NEAR(d.cycles, 440 * kSeconds, 2);
    EXPECT_TRUE(w.atEnd());
    // Reading had reached the end, so without the rewind the second decoding would return no
    // frames.
    w.rewind();
    EXPECT_EQ(w.position(), 0);
    EXPECT_EQ(decode(w).frames, d.frames);

    // The same bytes in memory decode to the same sound, rewinding included.
    audio::WaveFile m;
    // The bytes are handed over as a shared string, together with the name that failure messages
    // use in place of a path.
    m.openBytes(std::make_shared<const std::string>(readFile(path)),
                QStringLiteral("The stored sound"));
    EXPECT_EQ(m.sampleRate(), rate);
    const Decoded fromMemory = decode(m);
    EXPECT_EQ(fromMemory.frames, d.frames);
    // Compared exactly, unlike the peak above: the same bytes must decode to the same samples from
    // a file and from memory.
    EXPECT_EQ(fromMemory.peak, d.peak);
    EXPECT_EQ(fromMemory.cycles, d.cycles);
    m.rewind();
    EXPECT_EQ(decode(m).frames, d.frames);
}

// The peak tolerances follow the coarseness of each encoding: one step of 8-bit PCM is 1/128,
// about 0.008, and fits in 0.02, while 0.001 is some 33 steps of 16-bit. The last argument names
// each case, and GoogleTest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Wav, EveryWavEncoding,
    ::testing::Values(Encoding{"pcm8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 0.02},
                      Encoding{"pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.001},
                      Encoding{"pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0.001},
                      Encoding{"pcm32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 0.001},
                      Encoding{"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.001},
                      Encoding{"ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 0.05},
                      Encoding{"ms_adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 0.05},
                      Encoding{"alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, 0.02},
                      Encoding{"ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 0.02},
                      Encoding{"wavex", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 0.001}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaveFile, StereoKeepsItsChannels) {
    TempDir dir;
    writeSine(dir.file("stereo.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2);
    audio::WaveFile w;
    w.open(QString::fromStdString(dir.file("stereo.wav")));
    EXPECT_EQ(w.channels(), 2);
    // writeSine puts the same sine into both channels, so the first one alone again shows about
    // 110 cycles.
    EXPECT_NEAR(decode(w).cycles, 440 * kSeconds, 2);
}

// Returns the message of the failure, or a marker when the file opened, so that callers can
// compare plain strings. Exceptions of other types pass through and fail the test.
std::string openFailure(const QString& name) {
    audio::WaveFile w;
    try {
        w.open(name);
    } catch (const audio::DeviceError& e) {
        EXPECT_FALSE(w.isOpen());
        return e.what();
    }
    return "(opened)";
}

TEST(WaveFile, FilesThatAreNotPlayableWavFilesFailWithTheirName) {
    TempDir dir;
    writeFile(dir.file("notes.wav"), "these are words, not sound\r\n");
    writeFile(dir.file("empty.wav"), "");
    // This file and the next are whole sounds in other containers, so being readable audio is not
    // enough: the device must insist on WAV.
    writeSine(dir.file("sound.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    writeSine(dir.file("sound.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    static const char kRiff[] = "RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00";
    // The length is given because the array holds zero bytes. These 20 bytes end right after the
    // header of a format chunk that announces 16 more.
    const std::string riff(kRiff, sizeof kRiff - 1);
    writeFile(dir.file("cut.wav"), riff);  // the format chunk breaks off
    for (const char* name : {"notes.wav", "empty.wav", "sound.aiff", "sound.flac", "cut.wav"}) {
        const std::string path = dir.file(name);
        const std::string message = openFailure(QString::fromStdString(path));
        EXPECT_EQ(message, "The file " + path +
                               " cannot be played on the wave-audio device: it is not a WAV sound "
                               "file, or it is damaged.")
            << name;
    }
    EXPECT_EQ(openFailure(QString::fromStdString(dir.file("missing.wav"))),
              "The wave-audio device cannot find the file " + dir.file("missing.wav") + ".");
    // A directory exists but is no file, and it is reported like a missing one.
    EXPECT_EQ(openFailure(QString::fromStdString(dir.path())),
              "The wave-audio device cannot find the file " + dir.path() + ".");
    EXPECT_EQ(openFailure(QString()), "No file is named for the wave-audio device to open.");
}

TEST(WaveFile, BytesInMemoryThatAreNotAPlayableWavFailWithTheNameGiven) {
    TempDir dir;
    writeSine(dir.file("sound.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // The last sample needs its length of 20, since without it the string would end at the first
    // zero byte, after only 5.
    for (const std::string& bytes :
         {std::string(), std::string("these are words, not sound"),
          readFile(dir.file("sound.flac")),
          std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00", 20)}) {
        audio::WaveFile w;
        try {
            w.openBytes(std::make_shared<const std::string>(bytes),
                        QStringLiteral("The stored sound"));
            // Records the failure without leaving the test, so the remaining samples are still
            // tried.
            ADD_FAILURE() << "opened " << bytes.size() << " bytes";
        } catch (const audio::DeviceError& e) {
            EXPECT_STREQ(e.what(),
                         "The stored sound cannot be played on the wave-audio device: it is not a "
                         "WAV sound file, or it is damaged.");
        }
        EXPECT_FALSE(w.isOpen());
    }
    audio::WaveFile none;
    // A null pointer must be refused with the device's own error and not dereferenced.
    EXPECT_THROW(none.openBytes(nullptr, QStringLiteral("Nothing")), audio::DeviceError);
}

TEST(WaveFile, ADataChunkCutShortEndsTheSoundWhereTheDataEnds) {
    TempDir dir;
    writeSine(dir.file("whole.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::string bytes = readFile(dir.file("whole.wav"));
    // With a 44-byte header the file has 44 + 5512 * 2 = 11068 bytes. Half of that is 5534, which
    // leaves 2745 frames while the header still claims 5512. The bounds below enclose that figure.
    bytes.resize(bytes.size() / 2);
    writeFile(dir.file("half.wav"), bytes);
    audio::WaveFile w;
    w.open(QString::fromStdString(dir.file("half.wav")));
    const Decoded d = decode(w);
    EXPECT_GT(d.frames, 2000);
    EXPECT_LT(d.frames, static_cast<std::int64_t>(kRate * kSeconds));
    EXPECT_TRUE(w.atEnd());
}

// Decides which tests can run: the one that needs silence skips when the variable is set, and the
// one that plays skips when it is not.
bool soundServerPresent() {
    return !qEnvironmentVariableIsEmpty("WITH_DESKTOP_SINK");
}

TEST(WaveDevice, PlayNeedsAnOpenDeviceAndCloseOfNothingDoesNothing) {
    audio::WaveDevice d;
    d.Close();
    EXPECT_FALSE(d.isOpen());
    try {
        d.Play();
        // FAIL returns from the test and throws nothing by default, so the handler below does not
        // swallow it.
        FAIL() << "played without an open device";
    } catch (const audio::DeviceError& e) {
        EXPECT_STREQ(e.what(), "The wave-audio device is not open.");
    }
}

TEST(WaveDevice, OpenFailsClearlyForAFileThatIsNotAWav) {
    TempDir dir;
    writeFile(dir.file("x.wav"), "not a sound");
    audio::WaveDevice d;
    // Stands outside the expected throw: naming a bad file is accepted, and the error comes from
    // Open.
    d.setFileName(QString::fromStdString(dir.file("x.wav")));
    EXPECT_THROW(d.Open(), audio::DeviceError);
    EXPECT_FALSE(d.isOpen());
}

TEST(WaveDevice, WithoutAnAudioOutputOpenSaysSoAndStaysClosed) {
    // Past this check the environment is changed for the rest of the process. The playing test
    // below skips under the same condition, so it does not meet the altered setting.
    if (soundServerPresent())
        GTEST_SKIP() << "a sound server is running here";
    // No sound server may answer, whatever the machine runs.
    qputenv("PULSE_SERVER", "unix:/nonexistent/ruva-test-no-server");
    TempDir dir;
    // A good WAV file, so that the failure can come only from the missing output.
    writeSine(dir.file("sound.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    audio::WaveDevice d;
    d.setFileName(QString::fromStdString(dir.file("sound.wav")));
    try {
        d.Open();
        FAIL() << "opened without an audio output";
    } catch (const audio::DeviceError& e) {
        EXPECT_STREQ(e.what(),
                     "The wave-audio device cannot be opened: this computer has no audio output "
                     "(no sound card, or no sound server running).");
    }
    EXPECT_FALSE(d.isOpen());
    EXPECT_THROW(d.Play(), audio::DeviceError);
}

// Run under with-desktop --sound.
TEST(WaveDeviceWithSound, PlaysToTheEndReturningAtOnceAndPlaysAgainFromTheStart) {
    if (!soundServerPresent())
        GTEST_SKIP() << "needs a sound server: run under with-desktop --sound";
    TempDir dir;
    writeSine(dir.file("sound.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    audio::WaveDevice d;
    // Connected before the first Play, so that no notification is missed.
    QSignalSpy ended(&d, &audio::WaveDevice::notify);
    d.setFileName(QString::fromStdString(dir.file("sound.wav")));
    d.Open();
    ASSERT_TRUE(d.isOpen());
    d.Play();
    EXPECT_TRUE(d.isPlaying());  // returned while it sounds
    // wait runs the event loop until notify arrives, for at most 5 seconds; the sound itself lasts
    // a quarter of one.
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_FALSE(d.isPlaying());
    EXPECT_EQ(d.position(), d.frames());
    EXPECT_TRUE(d.isOpen());  // stays open after the end

    d.Play();  // from the end: rewinds and plays the whole sound again
    EXPECT_TRUE(d.isPlaying());
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(d.position(), d.frames());
    // One notification for each play that ran to its end.
    EXPECT_EQ(ended.count(), 2);

    d.Play();
    d.Close();  // stops at once
    EXPECT_FALSE(d.isPlaying());
    EXPECT_FALSE(d.isOpen());
    // Stopping in the middle of a sound does not count as an error.
    EXPECT_TRUE(d.closeError().isEmpty());
}

}  // namespace
