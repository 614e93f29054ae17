// A WAV file opened for playing: its format, and its samples as 16-bit integers, read in pieces.
#pragma once

#include <QString>

#include <cstdint>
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

  private:
    void* m_file = nullptr;  // SNDFILE*, kept out of this header
    QString m_name;
    std::vector<float> m_floats;
    int m_rate = 0;
    int m_channels = 0;
    std::int64_t m_frames = 0;
    std::int64_t m_position = 0;
    bool m_atEnd = false;
};

}  // namespace audio
