// The font dialog of the Information box: family, style, size, underline and strikeout from
// Qt's font chooser, and the text colour from the sixteen standard colours.
#pragma once

#include <QColor>
#include <QDialog>
#include <QFont>

class QComboBox;
class QFontDialog;
class QWidget;

namespace text {

class FontDialog : public QDialog {
    Q_OBJECT
  public:
    explicit FontDialog(QWidget* parent = nullptr);

    void setCurrentFont(const QFont& font);
    QFont currentFont() const;
    // A colour outside the standard ones is offered as "Custom".
    void setColor(const QColor& color);
    QColor color() const;

    QFontDialog* fontChooser() const { return m_chooser; }
    QComboBox* colorBox() const { return m_colors; }

  private:
    void addColor(const QString& name, const QColor& color);
    QFontDialog* m_chooser;
    QComboBox* m_colors;
};

// Opens the dialog on the box's font as it is drawn (a missing family shows as its substitute)
// and on its text colour; on OK the box takes what the user changed there and keeps the rest,
// so OK without a change changes nothing; on Cancel nothing changes. Returns whether the user
// confirmed.
bool FontButtonClick(FontDialog& dialog, QWidget& box);

}  // namespace text
