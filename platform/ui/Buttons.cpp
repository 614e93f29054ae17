// Speed buttons and bitmap buttons.
#include "Buttons.h"

namespace ui {

namespace {
constexpr int kSpeedButtonSize = 25;
constexpr int kGlyphSize = 16;
}  // namespace

SpeedButton::SpeedButton(QWidget* parent) : QToolButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(kSpeedButtonSize, kSpeedButtonSize);
    setIconSize(QSize(kGlyphSize, kGlyphSize));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
}

SpeedButton::SpeedButton(const QIcon& glyph, const QString& hint, QWidget* parent)
    : SpeedButton(parent) {
    setGlyph(glyph);
    setToolTip(hint);
    setAccessibleName(hint);
}

void SpeedButton::setGlyph(const QIcon& icon) {
    setIcon(icon);
}

void SpeedButton::setGlyphs(const QPixmap& normal, const QPixmap& disabled) {
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(disabled, QIcon::Disabled);
    setIcon(icon);
}

void SpeedButton::setGroupIndex(int index) {
    m_groupIndex = index;
    // An index of 0 or less makes a plain push button that holds no down state. A button that is
    // already down when it joins another group stays down, and the others of that group go up.
    setCheckable(index > 0);
    if (index > 0 && isChecked())
        raiseOthers();
}

void SpeedButton::setDown(bool down) {
    if (m_groupIndex <= 0)
        return;
    setChecked(down);
    if (down)
        raiseOthers();
}

// Called by a click on a grouped button, before clicked() is emitted.
void SpeedButton::nextCheckState() {
    // Without a group the click changes no state; clicked() is still emitted.
    if (m_groupIndex <= 0)
        return;
    // A click on a button already down falls through to the AllowAllUp test; without it the button
    // stays down, so a click can't leave the group with none down.
    if (!isChecked()) {
        setChecked(true);
        raiseOthers();
    } else if (m_allowAllUp) {
        setChecked(false);
    }
}

void SpeedButton::raiseOthers() {
    if (!parentWidget())
        return;
    // Only direct children of the same parent count, so equal indexes in two separate panels don't
    // affect each other. Callers get here only with a positive index, so ungrouped buttons are
    // never matched.
    const auto siblings =
        parentWidget()->findChildren<SpeedButton*>(QString(), Qt::FindDirectChildrenOnly);
    for (SpeedButton* b : siblings)
        if (b != this && b->m_groupIndex == m_groupIndex && b->isChecked())
            b->setChecked(false);
}

BitmapButton::BitmapButton(QWidget* parent) : QPushButton(parent) {
    setIconSize(QSize(kGlyphSize, kGlyphSize));
}

void BitmapButton::setGlyph(const QIcon& icon, const QString& hint) {
    setText(QString());
    setIcon(icon);
    setToolTip(hint);
    setAccessibleName(hint);
}

void BitmapButton::setCaption(const QString& caption) {
    setIcon(QIcon());
    setText(caption);
    // The hint of an earlier glyph would otherwise go on describing the button beside its new
    // caption.
    setToolTip(QString());
    setAccessibleName(QString());
}

}  // namespace ui
