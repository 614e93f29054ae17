// Push mode on QAudioSink: a timer tops the output's buffer up from the decoder, and the end of
// the sound is the output going idle once everything has been written, so nothing is cut off.
//
// The sound server starts a stream only once its buffer has been filled (or when the stream is
// drained, which QAudioSink never asks for): a sound shorter than that buffer would wait in it
// unheard for good. So every sound is followed by a buffer's worth of silence, which pushes the
// whole of it out to the speakers whatever its length.
#include "WaveDevice.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <QScopeGuard>

#include <vector>

namespace audio {
namespace {

constexpr int kFeedIntervalMs = 10;
constexpr std::int64_t kChunkFrames = 4096;

std::string local(const QString& s) {
    return s.toLocal8Bit().toStdString();
}

}  // namespace

WaveDevice::WaveDevice(QObject* parent) : QObject(parent) {
    m_feeder.setInterval(kFeedIntervalMs);
    connect(&m_feeder, &QTimer::timeout, this, [this] { feed(); });
}

WaveDevice::~WaveDevice() {
    Close();
}

void WaveDevice::Open() {
    Close();
    if (m_sound)
        m_file.openBytes(m_sound, m_fileName);
    else
        m_file.open(m_fileName);
    auto closeOnFailure = qScopeGuard([this] { m_file.close(); });
    const WaveFile& file = m_file;

    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        throw DeviceError(
            "The wave-audio device cannot be opened: this computer has no audio output (no "
            "sound card, or no sound server running).");
    QAudioFormat format;
    format.setSampleRate(file.sampleRate());
    format.setChannelCount(file.channels());
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        throw DeviceError("The audio output cannot play the sound in " + local(m_fileName) + " (" +
                          std::to_string(file.channels()) + " channels at " +
                          std::to_string(file.sampleRate()) + " Hz).");
    auto sink = std::make_unique<QAudioSink>(device, format);
    QIODevice* out = sink->start();
    if (!out || sink->error() != QAudio::NoError)
        throw DeviceError(
            "The wave-audio device cannot be opened: the audio output is not working or is in "
            "use.");
    connect(sink.get(), &QAudioSink::stateChanged, this, [this] { outputStateChanged(); });
    m_sink = std::move(sink);
    m_out = out;
    closeOnFailure.dismiss();
}

void WaveDevice::Play() {
    if (!m_sink)
        throw DeviceError("The wave-audio device is not open.");
    if (m_playing)
        return;
    if (m_file.frames() == 0) {
        emit notify();  // nothing to sound: over at once
        return;
    }
    if (m_file.atEnd() && m_pending.isEmpty())
        m_file.rewind();
    m_tailWritten = false;
    m_playing = true;
    feed();
    m_feeder.start();
}

void WaveDevice::Close() {
    m_feeder.stop();
    m_playing = false;
    m_pending.clear();
    m_closeError.clear();
    if (m_sink) {
        disconnect(m_sink.get(), nullptr, this, nullptr);
        m_sink->stop();
        if (m_sink->error() != QAudio::NoError && m_sink->error() != QAudio::UnderrunError)
            m_closeError = QStringLiteral("The audio output reported an error while closing.");
        m_sink.reset();
    }
    m_out = nullptr;
    m_file.close();
}

void WaveDevice::feed() {
    if (!m_sink || !m_out || !m_playing)
        return;
    std::vector<std::int16_t> buffer;
    for (;;) {
        if (m_pending.isEmpty()) {
            if (m_file.atEnd() && !m_tailWritten) {
                m_tailWritten = true;
                m_pending = silence();
                continue;
            }
            if (m_file.atEnd()) {
                m_feeder.stop();  // the rest is in the output; its going idle ends the play
                return;
            }
            buffer.resize(static_cast<std::size_t>(kChunkFrames * m_file.channels()));
            const std::int64_t n = m_file.read(buffer.data(), kChunkFrames);
            if (n <= 0)
                continue;
            m_pending = QByteArray(reinterpret_cast<const char*>(buffer.data()),
                                   static_cast<qsizetype>(n * m_file.channels() * 2));
        }
        const qint64 room = m_sink->bytesFree();
        if (room <= 0)
            return;
        const qint64 written =
            m_out->write(m_pending.constData(), std::min<qint64>(room, m_pending.size()));
        if (written <= 0)
            return;
        m_pending.remove(0, written);
    }
}

// A buffer's worth of silence (at least a quarter of a second), in whole frames.
QByteArray WaveDevice::silence() const {
    const qsizetype frameBytes = 2 * m_file.channels();
    const qsizetype quarter = m_file.sampleRate() / 4 * frameBytes;
    const qsizetype buffer = m_sink ? static_cast<qsizetype>(m_sink->bufferSize()) : 0;
    const qsizetype bytes = std::max(quarter, buffer);
    return QByteArray((bytes + frameBytes - 1) / frameBytes * frameBytes, '\0');
}

void WaveDevice::outputStateChanged() {
    if (!m_sink || !m_playing)
        return;
    if (m_sink->state() == QAudio::StoppedState && m_sink->error() != QAudio::NoError) {
        // The output went away (the sound server ended, say): the play is over.
        m_playing = false;
        m_feeder.stop();
        m_pending.clear();
        emit notify();
    } else if (m_sink->state() == QAudio::IdleState && m_file.atEnd() && m_tailWritten &&
               m_pending.isEmpty()) {
        m_playing = false;
        m_feeder.stop();
        emit notify();
    } else if (m_sink->state() == QAudio::IdleState) {
        feed();  // ran dry before the end: top it up at once
    }
}

}  // namespace audio
