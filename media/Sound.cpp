// The sound dialog and the pieces both attachment dialogs share.
#include "Sound.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdint>

#include "platform/audio/WaveDevice.h"
#include "platform/core/Error.h"
#include "platform/data/Table.h"
#include "platform/ui/Application.h"
#include "platform/ui/FileBoxes.h"
#include "platform/ui/FormGeometry.h"
#include "store/EntryTable.h"

namespace media {
namespace {

int wrap16(int v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
}

}  // namespace

QPoint placement(int mainLeft, int mainTop, int mainWidth, int mainHeight, int dialogWidth,
                 int dialogHeight) {
    const int top =
        wrap16(wrap16(wrap16(wrap16(mainTop) + wrap16(mainHeight)) - wrap16(dialogHeight)) - 20);
    const int half = wrap16(wrap16(mainWidth) - wrap16(dialogWidth)) / 2;  // truncates toward zero
    const int left = wrap16(wrap16(mainLeft) + half);
    return {left, top};
}

void placeDialog(QWidget* mainWindow, QWidget* dialog) {
    if (!mainWindow || !dialog)
        return;
    const QPoint at =
        placement(ui::frameLeft(mainWindow), ui::frameTop(mainWindow), ui::frameWidth(mainWindow),
                  ui::frameHeight(mainWindow), ui::frameWidth(dialog), ui::frameHeight(dialog));
    ui::setFrameBounds(dialog, at.x(), at.y(), ui::frameWidth(dialog), ui::frameHeight(dialog));
}

QString existingFileName(const QString& name) {
    if (name.isEmpty() || QFileInfo::exists(name))
        return name;
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(name));
    QString path = QStringLiteral("/");
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString direct = QDir(path).filePath(part);
        if (QFileInfo::exists(direct)) {
            path = direct;
            continue;
        }
        const QString wanted = lowerAsciiLetters(part);
        QString found;
        for (const QString& entry : QDir(path).entryList(QDir::AllEntries | QDir::Hidden |
                                                         QDir::System | QDir::NoDotAndDotDot))
            if (lowerAsciiLetters(entry) == wanted) {
                found = entry;
                break;
            }
        if (found.isEmpty())
            return name;
        path = QDir(path).filePath(found);
    }
    return path;
}

// ---- shared dialog part -------------------------------------------------------------------

AttachmentForm::AttachmentForm(QWidget* mainWindow, QLineEdit* descriptionBox, data::Table& table,
                               QString fieldName, QWidget* parent)
    : QDialog(parent),
      m_mainWindow(mainWindow),
      m_descriptionBox(descriptionBox),
      m_table(table),
      m_fieldName(std::move(fieldName)) {
    // A dialog frame: caption, system menu and close box, no minimise or maximise box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
}

QLabel* AttachmentForm::makeLabel(const QString& name, const QString& caption, int left, int top,
                                  int width, int height, bool bold) {
    auto* l = new QLabel(caption, this);
    l->setObjectName(name);
    l->setGeometry(left, top, width, height);
    if (bold) {
        QFont f = font();
        f.setBold(true);
        l->setFont(f);
    }
    l->adjustSize();  // labels size themselves to their caption
    return l;
}

QPushButton* AttachmentForm::makeButton(const QString& name, const QString& caption, int left,
                                        int top) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setGeometry(left, top, 77, 25);
    QFont f = font();
    f.setBold(true);
    b->setFont(f);
    b->setAutoDefault(false);  // no default button: Enter does not press Save
    b->setDefault(false);
    return b;
}

QLineEdit* AttachmentForm::makeEdit(const QString& name, int left, int top, int width, int height) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setGeometry(left, top, width, height);
    return e;
}

void AttachmentForm::makeBrowsingBoxes(const QString& filter) {
    FileBox = new ui::FileListBox(this);
    FileBox->setObjectName(QStringLiteral("FileBox"));
    FileBox->setGeometry(8, 84, 145, 97);
    DirectoryBox = new ui::DirectoryListBox(this);
    DirectoryBox->setObjectName(QStringLiteral("DirectoryBox"));
    DirectoryBox->setGeometry(160, 84, 145, 97);
    DriveBox = new ui::DriveComboBox(this);
    DriveBox->setObjectName(QStringLiteral("DriveBox"));
    DriveBox->setGeometry(160, 204, 145, 19);
    FilterBox = new ui::FilterComboBox(this);
    FilterBox->setObjectName(QStringLiteral("FilterBox"));
    FilterBox->setGeometry(8, 204, 145, 20);
    FilterBox->setFilter(filter);
    Label3->setBuddy(FileBox);
    Label4->setBuddy(FilterBox);
    Label5->setBuddy(DirectoryBox);
    Label6->setBuddy(DriveBox);
}

void AttachmentForm::guarded(const std::function<void()>& f) {
    ui::Application::guard(f);
}

void AttachmentForm::connectCommon() {
    auto bind = [this](void (AttachmentForm::*handler)()) {
        return [this, handler] { guarded([this, handler] { (this->*handler)(); }); };
    };
    DriveBox->OnChange = bind(&AttachmentForm::DriveBoxChange);
    DirectoryBox->OnChange = bind(&AttachmentForm::DirectoryBoxChange);
    FileBox->OnChange = bind(&AttachmentForm::FileBoxChange);
    FileBox->OnClick = bind(&AttachmentForm::FileBoxClick);
    FilterBox->OnChange = bind(&AttachmentForm::FilterBoxChange);
    connect(FileToSaveBox, &QLineEdit::textChanged, this,
            bind(&AttachmentForm::FileToSaveBoxChange));
    connect(SaveButton, &QPushButton::clicked, this, bind(&AttachmentForm::SaveButtonClick));
    connect(ClearButton, &QPushButton::clicked, this, bind(&AttachmentForm::ClearButtonClick));
    connect(CloseButton, &QPushButton::clicked, this, bind(&AttachmentForm::CloseButtonClick));
}

void AttachmentForm::ShowModal() {
    placeDialog(m_mainWindow, this);
    exec();
}

// Raised as the dialog opens and whenever it becomes the active window again.
bool AttachmentForm::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        guarded([this] { FormActivate(); });
    return QDialog::event(e);
}

void AttachmentForm::showEvent(QShowEvent* e) {
    guarded([this] { FormActivate(); });
    QDialog::showEvent(e);
}

void AttachmentForm::FormActivate() {
    placeDialog(m_mainWindow, this);
    if (m_descriptionBox)
        PictureForBox->setText(m_descriptionBox->text());
}

void AttachmentForm::DriveBoxChange() {
    DirectoryBox->setDrive(DriveBox->Drive());
}

void AttachmentForm::DirectoryBoxChange() {
    FileBox->setMask(FilterBox->Mask());
    FileBox->setDirectory(DirectoryBox->Directory());
}

void AttachmentForm::FileBoxChange() {
    FileBox->setMask(FilterBox->Mask());
}

void AttachmentForm::FilterBoxChange() {
    FileBox->setMask(FilterBox->Mask());
}

void AttachmentForm::ClearButtonClick() {
    m_table.Edit();
    m_table.FieldByName(m_fieldName).Clear();
    m_table.Post();
    accept();
}

void AttachmentForm::CloseButtonClick() {
    reject();
}

// The box shows the selected file's path lower-cased; that still means the selected file, even
// beside another whose name differs only in case.
QString AttachmentForm::chosenFileName() const {
    const QString typed = FileToSaveBox->text();
    const QString selected = FileBox->FileName();
    if (!selected.isEmpty() && typed == lowerAsciiLetters(selected))
        return selected;
    return existingFileName(typed);
}

// ---- playing an entry's sound -------------------------------------------------------------

void playEntrySound(data::Table& table, audio::WaveDevice& player) {
    player.Close();
    player.setSound(table.FieldByName(store::kSoundField).storedBlobData(),
                    QStringLiteral("The stored sound"));
    player.Open();
    player.Play();
}

}  // namespace media

// ---- the sound dialog ---------------------------------------------------------------------

TSoundForm::TSoundForm(QWidget* mainWindow, QLineEdit* descriptionBox, data::Table& table,
                       audio::WaveDevice& player, QWidget* parent)
    : AttachmentForm(mainWindow, descriptionBox, table, store::kSoundField, parent),
      m_player(player) {
    setObjectName(QStringLiteral("SoundForm"));
    setWindowTitle(QStringLiteral("Ruva - Sound"));
    setFixedSize(398, 235);
    ui::setFrameBounds(this, 374, 225, ui::frameWidth(this), ui::frameHeight(this));

    Label1 = makeLabel(QStringLiteral("Label1"), QStringLiteral("Sound file to save:"), 8, 40, 108,
                       13, true);
    Label2 =
        makeLabel(QStringLiteral("Label2"), QStringLiteral("Picture for:"), 8, 12, 64, 13, true);
    Label3 = makeLabel(QStringLiteral("Label3"), QStringLiteral("&Files:"), 8, 68, 37, 13, false);
    Label4 = makeLabel(QStringLiteral("Label4"), QStringLiteral("List files of &Type:"), 8, 188, 79,
                       13, false);
    Label5 = makeLabel(QStringLiteral("Label5"), QStringLiteral("&Directories:"), 160, 68, 53, 13,
                       false);
    Label6 =
        makeLabel(QStringLiteral("Label6"), QStringLiteral("Dri&ves:"), 160, 188, 33, 13, false);
    makeBrowsingBoxes(QStringLiteral("Wave files (*.wav)|*.wav|All files (*.*)|*.*"));
    CloseButton = makeButton(QStringLiteral("CloseButton"), QStringLiteral("&Cancel"), 316, 92);
    PlayButton = makeButton(QStringLiteral("PlayButton"), QStringLiteral("&Play"), 316, 36);
    PlayButton->setEnabled(false);
    SaveButton = makeButton(QStringLiteral("SaveButton"), QStringLiteral("&Save"), 316, 8);
    SaveButton->setEnabled(false);
    FileToSaveBox = makeEdit(QStringLiteral("FileToSaveBox"), 120, 32, 185, 20);
    PictureForBox = makeEdit(QStringLiteral("PictureForBox"), 120, 8, 185, 20);
    PictureForBox->setText(QStringLiteral("PictureForBox"));
    PictureForBox->setEnabled(false);
    ClearButton = makeButton(QStringLiteral("ClearButton"), QStringLiteral("C&lear"), 316, 64);

    QWidget* order[] = {FileBox,    DirectoryBox, FilterBox,   DriveBox,      SaveButton,
                        PlayButton, ClearButton,  CloseButton, FileToSaveBox, PictureForBox};
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
    connectCommon();
    connect(PlayButton, &QPushButton::clicked, this,
            [this] { guarded([this] { PlayButtonClick(); }); });
}

void TSoundForm::FileBoxClick() {
    FileToSaveBox->setText(media::lowerAsciiLetters(FileBox->FileName()));
}

void TSoundForm::FileToSaveBoxChange() {
    const bool any = !FileToSaveBox->text().isEmpty();
    SaveButton->setEnabled(any);
    PlayButton->setEnabled(any);
}

void TSoundForm::PlayButtonClick() {
    m_player.Close();
    m_player.setFileName(chosenFileName());
    m_player.Open();
    m_player.Play();
}

void TSoundForm::SaveButtonClick() {
    m_table.Edit();
    m_table.FieldByName(m_fieldName).LoadFromFile(chosenFileName());
    m_table.Post();
    accept();
}
