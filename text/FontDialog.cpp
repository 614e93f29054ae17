#include "FontDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace text {

namespace {

// Qt's font dialog used as a part of ours: it never closes itself, and Enter and Esc reach our
// dialog's OK and Cancel.
class EmbeddedFontChooser : public QFontDialog {
  public:
    explicit EmbeddedFontChooser(QWidget* parent) : QFontDialog(parent) {
        setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
        setWindowFlags(Qt::Widget);
        setSizeGripEnabled(false);
    }

  protected:
    void keyPressEvent(QKeyEvent* e) override { e->ignore(); }
    void done(int) override {}
};

struct NamedColor {
    const char* name;
    QRgb rgb;
};
constexpr NamedColor kStandardColors[] = {
    {"Black", 0x000000},  {"Maroon", 0x800000},  {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},   {"Purple", 0x800080},  {"Teal", 0x008080},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},     {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},   {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF},  {"White", 0xFFFFFF},
};
constexpr int kCustomItem = std::size(kStandardColors);

}  // namespace

FontDialog::FontDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Font"));
    m_chooser = new EmbeddedFontChooser(this);
    m_chooser->setObjectName(QStringLiteral("FontChooser"));
    m_colors = new QComboBox(this);
    m_colors->setObjectName(QStringLiteral("ColorBox"));
    for (const NamedColor& c : kStandardColors)
        addColor(QString::fromLatin1(c.name), QColor::fromRgb(c.rgb));
    auto* colorLabel = new QLabel(QStringLiteral("&Color:"), this);
    colorLabel->setBuddy(m_colors);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Qt's chooser keeps a hidden default button of its own; ours must be the one Enter presses.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* colorRow = new QHBoxLayout;
    colorRow->addWidget(colorLabel);
    colorRow->addWidget(m_colors);
    colorRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_chooser);
    layout->addLayout(colorRow);
    layout->addWidget(buttons);
}

void FontDialog::addColor(const QString& name, const QColor& color) {
    QPixmap swatch(16, 12);
    swatch.fill(color);
    m_colors->addItem(QIcon(swatch), name, color);
}

void FontDialog::setCurrentFont(const QFont& font) {
    m_chooser->setCurrentFont(font);
}

QFont FontDialog::currentFont() const {
    return m_chooser->currentFont();
}

void FontDialog::setColor(const QColor& color) {
    const QColor opaque = QColor::fromRgb(color.rgb());
    while (m_colors->count() > kCustomItem) m_colors->removeItem(kCustomItem);
    for (int i = 0; i < kCustomItem; ++i) {
        if (m_colors->itemData(i).value<QColor>() == opaque) {
            m_colors->setCurrentIndex(i);
            return;
        }
    }
    addColor(QStringLiteral("Custom"), opaque);
    m_colors->setCurrentIndex(kCustomItem);
}

QColor FontDialog::color() const {
    return m_colors->currentData().value<QColor>();
}

namespace {

// The box's font with the family it is drawn in: a name the system lacks ("MS Sans Serif") is
// drawn with a substitute, and that is the face the chooser can show and select.
QFont drawnFont(const QFont& font) {
    const QFontInfo drawn(font);
    QFont shown = font;
    shown.setFamily(drawn.family());
    shown.setStyleName(drawn.styleName());  // the chooser matches styles by their names
    return shown;
}

bool sameFace(const QFont& a, const QFont& b) {
    return a.family() == b.family() && a.styleName() == b.styleName() && a.weight() == b.weight() &&
           a.italic() == b.italic();
}

// The box's font with what the user changed in the dialog: each part (face, size, underline,
// strikeout) is taken from the dialog only when it differs from what the dialog opened on, so
// an OK without a change leaves the font exactly as it was, substituted name included.
QFont changedFont(const QFont& current, const QFont& opened, const QFont& chosen) {
    QFont result = current;
    if (!sameFace(opened, chosen)) {
        result = chosen;
        result.setPointSizeF(current.pointSizeF());
        result.setUnderline(current.underline());
        result.setStrikeOut(current.strikeOut());
    }
    if (chosen.pointSizeF() != opened.pointSizeF())
        result.setPointSizeF(chosen.pointSizeF());
    if (chosen.underline() != opened.underline())
        result.setUnderline(chosen.underline());
    if (chosen.strikeOut() != opened.strikeOut())
        result.setStrikeOut(chosen.strikeOut());
    return result;
}

}  // namespace

bool FontButtonClick(FontDialog& dialog, QWidget& box) {
    const QFont current = box.font();
    dialog.setCurrentFont(drawnFont(current));
    dialog.setColor(box.palette().color(QPalette::Text));
    const QFont opened = dialog.currentFont();
    const QColor openedColor = dialog.color();
    if (dialog.exec() != QDialog::Accepted)
        return false;
    const QFont chosen = changedFont(current, opened, dialog.currentFont());
    if (chosen != current)
        box.setFont(chosen);
    if (dialog.color() != openedColor) {
        QPalette palette = box.palette();
        palette.setColor(QPalette::Text, dialog.color());
        box.setPalette(palette);
    }
    return true;
}

}  // namespace text
