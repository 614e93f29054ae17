// Decoding through libsndfile, limited to the RIFF WAVE family that a wave-audio device plays.
#include "WaveFile.h"

#include <QFile>
#include <QFileInfo>

#include <sndfile.h>

#include <algorithm>
#include <cmath>

namespace audio {
namespace {

SNDFILE* handle(void* p) {
    return static_cast<SNDFILE*>(p);
}

std::string local(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

bool isWaveContainer(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

}  // namespace

WaveFile::~WaveFile() {
    close();
}

void WaveFile::open(const QString& fileName) {
    close();
    if (fileName.isEmpty())
        throw DeviceError("No file is named for the wave-audio device to open.");
    const QFileInfo info(fileName);
    if (!info.exists() || info.isDir())
        throw DeviceError("The wave-audio device cannot find the file " + local(fileName) + ".");
    QFile probe(fileName);
    if (!probe.open(QIODevice::ReadOnly))
        throw DeviceError("The wave-audio device cannot read the file " + local(fileName) + ".");
    probe.close();

    SF_INFO sf{};
    SNDFILE* f = sf_open(QFile::encodeName(fileName).constData(), SFM_READ, &sf);
    if (!f || !isWaveContainer(sf.format) || sf.channels <= 0 || sf.samplerate <= 0) {
        if (f)
            sf_close(f);
        throw DeviceError("The file " + local(fileName) +
                          " cannot be played on the wave-audio device: it is not a WAV sound "
                          "file, or it is damaged.");
    }
    m_file = f;
    m_name = fileName;
    m_rate = sf.samplerate;
    m_channels = sf.channels;
    m_frames = sf.frames;
    m_position = 0;
    m_atEnd = m_frames == 0;
}

void WaveFile::close() {
    if (m_file)
        sf_close(handle(m_file));
    m_file = nullptr;
    m_rate = m_channels = 0;
    m_frames = m_position = 0;
    m_atEnd = false;
}

std::int64_t WaveFile::read(std::int16_t* out, std::int64_t maxFrames) {
    if (!m_file || m_atEnd || maxFrames <= 0)
        return 0;
    // Read as floats, which libsndfile gives every encoding in the same range, then brought to
    // 16 bits here, clipping what lies beyond full scale instead of wrapping it into noise.
    m_floats.resize(static_cast<std::size_t>(maxFrames * m_channels));
    const sf_count_t n = sf_readf_float(handle(m_file), m_floats.data(), maxFrames);
    if (n <= 0) {
        m_atEnd = true;
        return 0;
    }
    for (std::size_t i = 0; i < static_cast<std::size_t>(n * m_channels); ++i) {
        const float v = std::clamp(m_floats[i] * 32768.0f, -32768.0f, 32767.0f);
        out[i] = static_cast<std::int16_t>(std::lrint(v));
    }
    m_position += n;
    if (m_position >= m_frames)
        m_atEnd = true;
    return n;
}

// Some encodings (GSM among them) cannot seek: those start again by opening the file anew.
void WaveFile::rewind() {
    if (!m_file)
        return;
    if (sf_seek(handle(m_file), 0, SEEK_SET) != 0) {
        const QString name = m_name;
        open(name);
        return;
    }
    m_position = 0;
    m_atEnd = m_frames == 0;
}

}  // namespace audio
