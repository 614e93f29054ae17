// A WAV sound opened for playing, from a file or from bytes in memory: its format, and its samples
// as 16-bit integers, read in pieces.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace audio {

// The wave-audio device refused a file or could not reach the audio output.
class DeviceError : public plat::Error {
  public:
    using plat::Error::Error;
};

class WaveFile {
  public:
    WaveFile() = default;
    ~WaveFile();
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    // Opens a RIFF WAVE file of any encoding libsndfile reads (PCM, float, ADPCM, A-law, µ-law);
    // fails with a DeviceError that names the file and says what is wrong with it.
    void open(const QString& fileName);
    // The same for a sound held in memory (an entry's stored sound): decoded straight from the
    // bytes, which are shared, not copied, and never written anywhere. name is what messages
    // call the sound ("The stored sound").
    void openBytes(std::shared_ptr<const std::string> bytes, const QString& name);
    void close();
    bool isOpen() const { return m_file != nullptr; }

    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    std::int64_t frames() const { return m_frames; }
    // Frames read since the start.
    std::int64_t position() const { return m_position; }
    bool atEnd() const { return m_atEnd; }

    // Reads up to maxFrames frames, interleaved, into out (room for maxFrames * channels());
    // returns the frames read, 0 at the end. A damaged stretch ends the sound there.
    std::int64_t read(std::int16_t* out, std::int64_t maxFrames);
    // Back to the first frame; fails like open() if the file has gone meanwhile.
    void rewind();

    // What libsndfile reads a sound in memory through.
    struct Memory {
        std::shared_ptr<const std::string> bytes;
        std::int64_t pos = 0;
    };

  private:
    void adopt(void* file, const QString& name, int rate, int channels, std::int64_t frames);

    void* m_file = nullptr;  // SNDFILE*, kept out of this header
    QString m_name;
    std::unique_ptr<Memory> m_memory;  // the source of m_file when it is a sound in memory
    std::vector<float> m_floats;
    int m_rate = 0;
    int m_channels = 0;
    std::int64_t m_frames = 0;
    std::int64_t m_position = 0;
    bool m_atEnd = false;
};

}  // namespace audio
