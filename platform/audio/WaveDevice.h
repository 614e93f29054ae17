// The wave-audio device behind the program's hidden sound player: Open a named WAV file or a sound
// held in memory, Play it (returning at once while it sounds), Close. Samples are pushed to the
// default audio output a little ahead of time, so the whole sound is heard, its last part
// included, however short it is.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

#include "WaveFile.h"

class QAudioSink;
class QIODevice;

namespace audio {

class WaveDevice : public QObject {
    Q_OBJECT
  public:
    explicit WaveDevice(QObject* parent = nullptr);
    ~WaveDevice() override;

    // The file the next Open opens.
    void setFileName(const QString& name) {
        m_fileName = name;
        m_sound.reset();
    }
    const QString& FileName() const { return m_fileName; }
    // Or a sound in memory instead: the next Open decodes these bytes (shared, not copied, and
    // never written to a file); name is what messages call them ("The stored sound").
    void setSound(std::shared_ptr<const std::string> bytes, const QString& name) {
        m_sound = std::move(bytes);
        m_fileName = name;
    }

    // Closes first; opens the file (or the sound in memory) on the default audio output,
    // exclusively. Fails with a DeviceError (and stays closed) for a sound that is not a
    // playable WAV and when the machine has no audio output.
    void Open();
    // Needs an open device. From the end it starts again at the beginning; returns at once.
    void Play();
    // Stops and releases the sound; nothing when none is open. Never fails: a failure is kept
    // in closeError().
    void Close();

    bool isOpen() const { return m_sink != nullptr; }
    bool isPlaying() const { return m_playing; }
    const QString& closeError() const { return m_closeError; }
    // The open sound's length and how far it has been handed to the output, in frames.
    std::int64_t frames() const { return m_file.frames(); }
    std::int64_t position() const { return m_file.position(); }

  signals:
    // Playback has reached the end of the sound.
    void notify();

  private:
    void feed();
    QByteArray silence() const;
    void outputStateChanged();

    QString m_fileName;
    std::shared_ptr<const std::string> m_sound;
    WaveFile m_file;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_out = nullptr;  // owned by m_sink
    QByteArray m_pending;        // decoded, not yet taken by the output
    bool m_tailWritten = false;  // the silence after the sound has gone into m_pending
    QTimer m_feeder;
    bool m_playing = false;
    QString m_closeError;
};

}  // namespace audio
