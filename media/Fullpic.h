// The full picture window, which shows the current entry's picture at its natural size and
// follows the main window's current entry.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "platform/data/Table.h"

namespace ui {
class DBImage;
}

// An ordinary sizeable window, created once and hidden when closed.
class TFullPictureForm : public QWidget, private data::DataLink {
    Q_OBJECT
  public:
    // source: the main window's data source, bound at the first activation.
    explicit TFullPictureForm(data::DataSource& source, QWidget* parent = nullptr);
    ~TFullPictureForm() override;

    // Binds the picture box to the picture field (the first time only).
    void FormActivate();
    // Shows the window without modality and brings it to the front.
    void showInFront();

    ui::DBImage* DBImage = nullptr;

  protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void recordChanged() override;
    // Esc: the picture field goes back to what the entry holds on disk.
    void takeBackPicture();

    data::DataSource& m_source;
    bool m_bound = false;
    data::State m_lastState = data::State::Inactive;
    // The picture as last seen while browsing (shared with the table, not copied); null: none.
    std::shared_ptr<const std::string> m_storedPicture;
};
