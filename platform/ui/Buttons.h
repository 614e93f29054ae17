// Toolbar speed buttons and bitmap push buttons.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

namespace ui {

// A 25x25 button that never takes the keyboard focus, so clicking it leaves the focus in the
// control the user was working in. With a group index it stays down when clicked: buttons of
// the same group under the same parent go up when another goes down, and with AllowAllUp a
// click on the down button brings it up again.
class SpeedButton : public QToolButton {
    Q_OBJECT
  public:
    explicit SpeedButton(QWidget* parent = nullptr);
    SpeedButton(const QIcon& glyph, const QString& hint, QWidget* parent = nullptr);

    // The glyph; its disabled look is made from it unless given with setGlyphs.
    void setGlyph(const QIcon& icon);
    void setGlyphs(const QPixmap& normal, const QPixmap& disabled);

    void setGroupIndex(int index);
    int GroupIndex() const { return m_groupIndex; }
    void setAllowAllUp(bool on) { m_allowAllUp = on; }
    bool AllowAllUp() const { return m_allowAllUp; }
    // Down state of a grouped button (hides QAbstractButton's momentary press state on purpose).
    void setDown(bool down);
    bool Down() const { return isChecked(); }

  protected:
    void nextCheckState() override;

  private:
    void raiseOthers();
    int m_groupIndex = 0;
    bool m_allowAllUp = false;
};

// A push button that shows either a glyph or a caption.
class BitmapButton : public QPushButton {
    Q_OBJECT
  public:
    explicit BitmapButton(QWidget* parent = nullptr);
    // Glyph only; the hint becomes the tool tip and the accessible name.
    void setGlyph(const QIcon& icon, const QString& hint = {});
    // Caption only.
    void setCaption(const QString& caption);
};

}  // namespace ui
