// The sound attachment dialog.
#pragma once

#include "AttachmentForm.h"

namespace audio {
class WaveDevice;
}

// The sound dialog.
class TSoundForm : public media::AttachmentForm {
    Q_OBJECT
  public:
    // player: the main window's sound player, also used for the preview.
    TSoundForm(QWidget* mainWindow, QLineEdit* descriptionBox, data::Table& table,
               audio::WaveDevice& player, QWidget* parent = nullptr);

    void FileBoxClick() override;
    void FileToSaveBoxChange() override;
    void PlayButtonClick();
    void SaveButtonClick() override;

    QPushButton* PlayButton = nullptr;

  private:
    audio::WaveDevice& m_player;
};
