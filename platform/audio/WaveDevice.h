// The wave-audio device behind the program's hidden sound player: Open a named WAV file, Play it
// (returning at once while it sounds), Close. Samples are pushed to the default audio output a
// little ahead of time, so the whole sound is heard, its last part included.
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
    void setFileName(const QString& name) { m_fileName = name; }
    const QString& FileName() const { return m_fileName; }

    // Closes first; opens the file on the default audio output, exclusively. Fails with a
    // DeviceError (and stays closed) for a file that is not a playable WAV file and when the
    // machine has no audio output.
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
    void outputStateChanged();

    QString m_fileName;
    WaveFile m_file;
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_out = nullptr;  // owned by m_sink
    QByteArray m_pending;        // decoded, not yet taken by the output
    QTimer m_feeder;
    bool m_playing = false;
    QString m_closeError;
};

}  // namespace audio
