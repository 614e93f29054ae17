/*
 * Builds the About dialog entirely in code, with child widgets at absolute pixel positions and no
 * layout objects. The constructor makes a sunken frame holding the product line, the icon and the
 * description, then puts the OK button below it on the dialog itself. Clicking OK ends the dialog
 * through accept(). showEvent runs at each opening, and m_placed lets it centre the dialog just
 * once.
 */
#include "About.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "platform/ui/FormGeometry.h"
#include "platform/ui/Icons.h"

namespace {

// Client area in pixels, which the fixed coordinates below rely on. The frame ends at 8 + 217 =
// 225, so 48 pixels remain under it, and the button takes 238 to 265 of them.
constexpr int kClientWidth = 298;
constexpr int kClientHeight = 273;

// Sized in pixels, not points, so the text does not grow with the screen's DPI setting and outgrow
// the fixed rectangles.
QFont labelFont() {
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    f.setBold(true);
    return f;
}

// The parent owns the label, and place is relative to that parent, not to the dialog. Plain text
// format keeps a caption from being read as rich text.
QLabel* addLabel(QWidget* parent, const char* name, const QString& caption, const QRect& place) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(place);
    label->setFont(labelFont());
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // palette() gives a read-only reference, so a copy is changed and set back.
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
    return label;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(QStringLiteral("About Ruva"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    QFont font(QStringLiteral("System"));
    font.setPixelSize(13);
    setFont(font);

    // A raised inner bevel inside a lowered outer one: an etched frame.
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 8, 281, 217);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel1->setLineWidth(1);
    Panel1->setMidLineWidth(0);

    ProductName =
        addLabel(Panel1, "ProductName", QStringLiteral("Ruva version 3.0"), QRect(8, 12, 269, 13));
    ProgramIcon = new QLabel(Panel1);
    ProgramIcon->setObjectName(QStringLiteral("ProgramIcon"));
    ProgramIcon->setGeometry(128, 56, 32, 32);
    ProgramIcon->setScaledContents(true);
    ProgramIcon->setPixmap(ui::icon(QStringLiteral("app")).pixmap(QSize(32, 32)));
    Comments =
        addLabel(Panel1, "Comments",
                 QStringLiteral("Lightning speed retrieval of all that  miscellaneous info."),
                 QRect(36, 152, 219, 29));
    // Lets the caption break into lines within its 219 pixels; a QLabel otherwise keeps it on one
    // line.
    Comments->setWordWrap(true);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(115, 238, 77, 27);
    OKButton->setFont(labelFont());
    OKButton->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
}

// Hides the dialog and makes a running exec() return Accepted; the object stays for another
// opening.
void TAboutForm::OKButtonClick() {
    accept();
}

// The centre of the screen the first time; the OK button has the focus at every opening.
void TAboutForm::showEvent(QShowEvent* e) {
    if (!m_placed) {
        ui::centreOnScreen(this);
        m_placed = true;
    }
    QDialog::showEvent(e);
    OKButton->setFocus(Qt::OtherFocusReason);
}
