// Decoding through libsndfile, limited to the RIFF WAVE family that a wave-audio device plays.
#include "WaveFile.h"

#include <QFile>
#include <QFileInfo>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace audio {
namespace {

// Turns a WAV file or a block of bytes into 16-bit samples that are read in pieces. open and
// openBytes both close what was open, let libsndfile parse the sound, test the result with
// playable and pass the handle to adopt, which sets the format and puts the position at the start.
// read then advances until the end mark is set, and rewind goes back. For a sound in memory, the
// callbacks keep their place in a Memory object that must outlive the libsndfile handle.
SNDFILE* handle(void* p) {
    return static_cast<SNDFILE*>(p);
}

std::string local(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

// The mask drops the encoding and byte-order bits, so only the container counts: PCM and ADPCM
// samples pass alike if they sit in a WAV.
bool isWaveContainer(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

bool playable(SNDFILE* f, const SF_INFO& sf) {
    return f && isWaveContainer(sf.format) && sf.channels > 0 && sf.samplerate > 0;
}

// what: "The file NAME", or what else the sound is called.
DeviceError notAWave(const std::string& what) {
    return DeviceError(what +
                       " cannot be played on the wave-audio device: it is not a WAV sound file, "
                       "or it is damaged.");
}

// libsndfile's virtual I/O over bytes in memory: read-only, seekable.
WaveFile::Memory& memory(void* user) {
    return *static_cast<WaveFile::Memory*>(user);
}
sf_count_t memoryLength(void* user) {
    return static_cast<sf_count_t>(memory(user).bytes->size());
}
// An offset before the start fails and leaves the position alone; one past the end stops at the
// end. With 100 bytes, -10 from SEEK_END gives 90, and then +50 from SEEK_CUR gives 100, not 140.
sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    WaveFile::Memory& m = memory(user);
    const std::int64_t size = static_cast<std::int64_t>(m.bytes->size());
    std::int64_t to = offset;
    if (whence == SEEK_CUR)
        to += m.pos;
    else if (whence == SEEK_END)
        to += size;
    if (to < 0)
        return -1;
    m.pos = std::min(to, size);
    return m.pos;
}
sf_count_t memoryRead(void* out, sf_count_t count, void* user) {
    WaveFile::Memory& m = memory(user);
    const std::int64_t size = static_cast<std::int64_t>(m.bytes->size());
    // A short read near the end is normal: at position 90 of 100, a request for 64 bytes gets 10,
    // and the next one gets 0.
    const std::int64_t n = std::clamp<std::int64_t>(size - m.pos, 0, count);
    if (n > 0)
        std::memcpy(out, m.bytes->data() + m.pos, static_cast<std::size_t>(n));
    m.pos += n;
    return n;
}
sf_count_t memoryWrite(const void*, sf_count_t, void*) {
    return 0;
}
sf_count_t memoryTell(void* user) {
    return memory(user).pos;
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
    // sf_open returns null for an unreadable file and for a bad WAV alike; trying the file first
    // lets the message tell the two apart.
    QFile probe(fileName);
    if (!probe.open(QIODevice::ReadOnly))
        throw DeviceError("The wave-audio device cannot read the file " + local(fileName) + ".");
    probe.close();

    SF_INFO sf{};
    SNDFILE* f = sf_open(QFile::encodeName(fileName).constData(), SFM_READ, &sf);
    if (!playable(f, sf)) {
        if (f)
            sf_close(f);
        throw notAWave("The file " + local(fileName));
    }
    adopt(f, fileName, sf.samplerate, sf.channels, sf.frames);
}

void WaveFile::openBytes(std::shared_ptr<const std::string> bytes, const QString& name) {
    close();
    // The callbacks dereference bytes unchecked, so null becomes an empty string, which then fails
    // as not being a WAV.
    if (!bytes)
        bytes = std::make_shared<const std::string>();
    // libsndfile keeps the raw address of this object. It lives on the heap, so moving the pointer
    // into m_memory later does not change that address.
    auto source = std::make_unique<Memory>(Memory{std::move(bytes), 0});
    static SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SF_INFO sf{};
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &sf, source.get());
    if (!playable(f, sf)) {
        if (f)
            sf_close(f);
        throw notAWave(local(name));
    }
    adopt(f, name, sf.samplerate, sf.channels, sf.frames);
    m_memory = std::move(source);
}

void WaveFile::adopt(void* file, const QString& name, int rate, int channels, std::int64_t frames) {
    m_file = file;
    m_name = name;
    m_rate = rate;
    m_channels = channels;
    m_frames = frames;
    m_position = 0;
    // A sound without frames is at its end from the outset, so read returns 0 without asking
    // libsndfile.
    m_atEnd = m_frames == 0;
}

void WaveFile::close() {
    // The handle goes before m_memory, because libsndfile may use the callbacks until sf_close
    // returns.
    if (m_file)
        sf_close(handle(m_file));
    m_file = nullptr;
    m_memory.reset();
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
        // Full scale is not symmetric in 16 bits: 1.0 scales to 32768 and is clipped to 32767,
        // while -1.0 fits exactly as -32768.
        const float v = std::clamp(m_floats[i] * 32768.0f, -32768.0f, 32767.0f);
        out[i] = static_cast<std::int16_t>(std::lrint(v));
    }
    m_position += n;
    // The end is marked along with the last frames, so atEnd is already true then, without a
    // further read that returns 0.
    if (m_position >= m_frames)
        m_atEnd = true;
    return n;
}

// Some encodings (GSM among them) cannot seek: those start again by opening the sound anew.
void WaveFile::rewind() {
    if (!m_file)
        return;
    if (sf_seek(handle(m_file), 0, SEEK_SET) != 0) {
        const QString name = m_name;
        if (m_memory) {
            // openBytes closes first, which destroys m_memory; this copy of the shared pointer
            // keeps the bytes alive until they are adopted again.
            std::shared_ptr<const std::string> bytes = m_memory->bytes;
            openBytes(std::move(bytes), name);
        } else {
            open(name);
        }
        return;
    }
    m_position = 0;
    m_atEnd = m_frames == 0;
}

}  // namespace audio
