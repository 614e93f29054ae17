// The main window.
#include "Ruvar1.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QTimer>

#include "FormLayout.h"
#include "platform/core/Error.h"
#include "platform/ini/ProfileFile.h"
#include "platform/ui/Application.h"
#include "platform/ui/FormGeometry.h"
#include "platform/ui/Icons.h"
#include "platform/ui/ScreenFit.h"
#include "store/Editing.h"
#include "store/EntryTable.h"

namespace {

// Builds the main window, brings it up on the entry table and shuts it down. The constructor sets
// up the tables, statements and controls; FormCreate must follow it to restore settings, open or
// create the table and fill the list. Button clicks and menu choices pass through runGuarded,
// which afterwards brings the buttons in line with the table's state. Resizing collects the
// controls' places by object name and has the layout rule recompute them. Closing ends in
// SaveSettingsAndExit, which can still be called off when a change cannot be stored.
const QString kSection = QStringLiteral("Ruva");
const QString kCantCreate =
    QStringLiteral("Can't create RUVA database! No further information is available.");

// The outer position and the size of the area below the menu bar, used until stored settings
// replace them.
constexpr int kDesignedLeft = 138;
constexpr int kDesignedTop = 97;
constexpr int kClientWidth = 583;
constexpr int kClientHeight = 368;

// The platform's colour value: red in the lowest byte, then green, then blue.
int colorValue(const QColor& c) {
    // Red 255, green 128, blue 0 gives 255 + 128 * 256 = 33023. Alpha is not kept.
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}
// Undoes colorValue: 33023 gives back 255, 128 and 0. Bits above the lowest 24 are masked off, so
// a stored number outside the range still yields a valid colour.
QColor colorFromValue(int v) {
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

}  // namespace

// A name the design does not know gives a null rectangle.
QRect TRuvaForm::designedPlace(const QString& controlName) {
    const app::Places& p = app::designedPlaces();
    auto it = p.find(controlName);
    return it == p.end() ? QRect() : it->second;
}

// Nothing is opened here. The tables and the data source are set up before the controls are bound
// to them, and the menu and controls exist before the first sizing, which needs both.
TRuvaForm::TRuvaForm(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("RuvaForm"));
    setWindowTitle(QStringLiteral("Ruva 3.0"));
    setWindowIcon(ui::icon(QStringLiteral("app")));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSize(8);
    setFont(font);
    exitProgram = [](int code) { ui::Application::terminate(code); };
    settingsPath = ini::ProfileFile::userConfigPath(QStringLiteral("ruva.ini"));

    store::configureEntryTable(VelloTable);
    VelloTable.BeforePost = store::VelloTableBeforePost;
    // A second dataset with the same setup serves the list refill, which closes, reopens and
    // reorders it without moving the entry shown through VelloTable. It is read-only, so it has
    // nothing to store when closed.
    store::configureEntryTable(VelloInitTable);
    VelloInitTable.setReadOnly(true);
    VelloDataSource.setDataSet(&VelloTable);
    CreateTable.SQL = store::CreateTable();
    CreatePrimary.SQL = store::CreatePrimary();
    data::Query* keyIndexes[] = {&CreateIndexes1, &CreateIndexes2, &CreateIndexes3, &CreateIndexes4,
                                 &CreateIndexes5};
    // The array counts from 0 and the key words from 1, so CreateIndexes1 gets the statement for
    // key word 1.
    for (int i = 0; i < 5; ++i) keyIndexes[i]->SQL = store::CreateIndexes(i + 1);
    CreateSound.SQL = store::CreateSound();
    CreatePicture.SQL = store::CreatePicture();

    buildMenu();
    buildControls();
    buildButtonBar();
    createMediaControls();
    // The menu bar takes its height from the window, so it is added to keep 368 pixels for the
    // controls. This needs the menu to be built already.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    ui::setFrameBounds(this, kDesignedLeft, kDesignedTop, frameGeometry().width(),
                       frameGeometry().height());
}

// Members are destroyed before QMainWindow deletes its child widgets. Left to that, the bound
// controls would outlive the tables, so the central widget is taken out and deleted while the
// members still stand.
TRuvaForm::~TRuvaForm() {
    // The bound controls go before the data source and tables they are bound to.
    delete takeCentralWidget();
}

// The window is also the context object of the connection, so Qt drops the connection when the
// window goes.
void TRuvaForm::onClick(QAbstractButton* button, void (TRuvaForm::*handler)()) {
    connect(button, &QAbstractButton::clicked, this,
            [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); });
}

// The state is followed up after each command rather than in the handlers, so a handler need not
// restore the buttons on every way out.
void TRuvaForm::runGuarded(const std::function<void()>& f) {
    ui::Application::guard(f);
    followTableState();
}

// Whatever a command did (and however it ended), Save and Cancel are up exactly while a new
// entry is being typed: a move, a Lookup or a refused Insert that stored or dropped it brings
// the browsing buttons back.
void TRuvaForm::followTableState() {
    // isHidden() tells whether the button itself was hidden; isVisible() would also be false while
    // the whole window is hidden. With Save hidden the browsing buttons are already up. The
    // opposite switch, to Save and Cancel, is made by ShowNewEntryButtons.
    if (!SaveButton || SaveButton->isHidden())
        return;
    if (VelloTable.state() != data::State::Insert)
        ShowBrowseButtons();
}

// Fills the menu bar. Menu items and buttons for the same command share a handler, so both behave
// alike. The actions must exist before settings are read or a table is opened, because both adjust
// them.
void TRuvaForm::buildMenu() {
    QMenuBar* bar = menuBar();
    auto item = [this](QMenu* menu, const char* name, const QString& caption, const char* key,
                       void (TRuvaForm::*handler)()) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QLatin1String(name));
        // A null key leaves the item without a shortcut. The others work only while this window is
        // the active one.
        if (key) {
            a->setShortcut(QKeySequence(QLatin1String(key)));
            a->setShortcutContext(Qt::WindowShortcut);
        }
        // triggered comes from the user's choice and not from setChecked(), so restoring the word
        // wrap mark in readSettings does not run the handler.
        connect(a, &QAction::triggered, this,
                [this, handler] { runGuarded([this, handler] { (this->*handler)(); }); });
        return a;
    };
    auto menu = [bar](const char* name, const QString& caption) {
        QMenu* m = bar->addMenu(caption);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    File2 = menu("File2", QStringLiteral("&File"));
    Print1 = item(File2, "Print1", QStringLiteral("&Print"), nullptr, &TRuvaForm::Print1Click);
    Printsetup1 = item(File2, "Printsetup1", QStringLiteral("P&rint setup..."), nullptr,
                       &TRuvaForm::Printsetup1Click);
    File2->addSeparator();
    Exit1 = item(File2, "Exit1", QStringLiteral("E&xit"), nullptr, &TRuvaForm::Exit1Click);
    File1 = menu("File1", QStringLiteral("&Edit"));
    Cut1 = item(File1, "Cut1", QStringLiteral("Cu&t"), "Ctrl+X", &TRuvaForm::Cut1Click);
    Copy1 = item(File1, "Copy1", QStringLiteral("&Copy"), "Ctrl+C", &TRuvaForm::Copy1Click);
    Paste1 = item(File1, "Paste1", QStringLiteral("&Paste"), "Ctrl+V", &TRuvaForm::Paste1Click);
    Settings1 = menu("Settings1", QStringLiteral("&Settings"));
    Font1 =
        item(Settings1, "Font1", QStringLiteral("&Font"), "Ctrl+F", &TRuvaForm::FontButtonClick);
    Wordwrap1 = item(Settings1, "Wordwrap1", QStringLiteral("&Word wrap"), "Ctrl+W",
                     &TRuvaForm::Wordwrap1Click);
    // Qt flips the mark of a checkable action before it emits triggered, so the handler finds the
    // new state. The mark starts on, as does the stored setting when it is absent.
    Wordwrap1->setCheckable(true);
    Wordwrap1->setChecked(true);
    Multimedia1 = menu("Multimedia1", QStringLiteral("&Multimedia"));
    Playsound1 = item(Multimedia1, "Playsound1", QStringLiteral("Play &sound"), "Ctrl+S",
                      &TRuvaForm::PlaySoundButtonClick);
    Fullpicture1 = item(Multimedia1, "Fullpicture1", QStringLiteral("View full &picture"), "Ctrl+P",
                        &TRuvaForm::ShowPictureButtonClick);
    Multimedia1->addSeparator();
    Selectsound1 = item(Multimedia1, "Selectsound1", QStringLiteral("Select soun&d"), nullptr,
                        &TRuvaForm::EditSoundButtonClick);
    Selectpicture1 = item(Multimedia1, "Selectpicture1", QStringLiteral("Select pictur&e"), nullptr,
                          &TRuvaForm::EditPictureButtonClick);
    About1 = menu("About1", QStringLiteral("&Help"));
    HowtouseVello1 = item(About1, "HowtouseVello1", QStringLiteral("&How to use Ruva..."), nullptr,
                          &TRuvaForm::HowtouseVello1Click);
    About1->addSeparator();
    About2 = item(About1, "About2", QStringLiteral("&About"), nullptr, &TRuvaForm::About2Click);
}

// Creates the controls at their designed places, binds the entry's fields to VelloDataSource and
// connects the handlers. The object names matter beyond lookup: FormResize uses them to match each
// widget with its place in the layout rule.
void TRuvaForm::buildControls() {
    Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));
    setCentralWidget(Client);
    QFont bold = font();
    bold.setBold(true);

    auto place = [](QWidget* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(designedPlace(QLatin1String(name)));
    };
    auto label = [&](const char* name, const QString& caption) {
        auto* l = new QLabel(caption, Client);
        place(l, name);
        // Only the position from the design survives this; width and height follow the caption.
        l->adjustSize();  // labels size themselves to their caption in the window's font
        return l;
    };
    auto button = [&](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, Client);
        place(b, name);
        b->setFont(bold);
        b->setAutoDefault(false);
        return b;
    };
    auto edit = [&](const char* name, const QString& field) {
        auto* e = new ui::DBEdit(Client);
        place(e, name);
        // The box reaches the table through the data source, so it follows whatever entry
        // VelloTable stands on.
        e->bind(&VelloDataSource, field);
        return e;
    };

    ListLabel = label("ListLabel", QStringLiteral("Desc&riptions:"));
    QuickLookLabel = label("QuickLookLabel", QStringLiteral("&Quick find:"));
    DescriptionLabel = label("DescriptionLabel", QStringLiteral("Descripti&on:"));
    KeysLabel = label("KeysLabel", QStringLiteral("&Key words:"));
    InformationLabel = label("InformationLabel", QStringLiteral("&Information:"));
    SaveButton = button("SaveButton", QStringLiteral("&Save"));
    // Save lies exactly over New, and Cancel over Delete, so the two sets must not be shown
    // together. The window starts in the browsing set.
    SaveButton->hide();
    CancelButton = button("CancelButton", QStringLiteral("&Cancel"));
    CancelButton->hide();
    DescriptionList = new ui::ListBox(Client);
    place(DescriptionList, "DescriptionList");
    DescriptionList->setSorted(true);
    SearchButton = button("SearchButton", QStringLiteral("&Lookup"));
    QuickFindBox = new QLineEdit(Client);
    place(QuickFindBox, "QuickFindBox");
    ExitButton = button("ExitButton", QStringLiteral("E&xit"));
    DescriptionBox = edit("DescriptionBox", store::kDescriptionField);
    DescriptionBox->setFont(bold);
    Key1Box = edit("Key1Box", store::keyField(1));
    Key2Box = edit("Key2Box", store::keyField(2));
    Key3Box = edit("Key3Box", store::keyField(3));
    Key4Box = edit("Key4Box", store::keyField(4));
    TextMemo = new ui::DBMemo(Client);
    place(TextMemo, "TextMemo");
    TextMemo->bind(&VelloDataSource, store::kTextField);
    Key5Box = edit("Key5Box", store::keyField(5));
    NextButton = button("NextButton", QStringLiteral(">> Nex&t"));
    PrevButton = button("PrevButton", QStringLiteral("<< &Prev"));
    NewButton = button("NewButton", QStringLiteral("&New"));
    DeleteButton = button("DeleteButton", QStringLiteral("&Delete"));
    UpdateButton = button("UpdateButton", QStringLiteral("&Update"));
    LinePanel = new QFrame(Client);
    place(LinePanel, "LinePanel");
    LinePanel->setFrameShape(QFrame::HLine);
    LinePanel->hide();  // the divider is part of the design but never shown

    auto bitmapButton = [&](const char* name, const QString& hint, const QString& iconName,
                            const QString& caption) {
        // Goes through button() for the name, place and font. An empty icon name leaves a caption
        // alone, as the two select buttons use it.
        auto* b = button(name, caption);
        b->setToolTip(hint);
        if (!iconName.isEmpty()) {
            b->setIcon(ui::icon(iconName));
            b->setIconSize(QSize(16, 16));
        }
        return b;
    };
    PlaySoundButton =
        bitmapButton("PlaySoundButton", QStringLiteral("Play sound"), QStringLiteral("sound"), {});
    // Stays off, like the picture button below, until a data change shows whether the current
    // entry has something to play or show.
    PlaySoundButton->setEnabled(false);
    ShowPictureButton = bitmapButton("ShowPictureButton", QStringLiteral("Show full-size picture"),
                                     QStringLiteral("picture"), {});
    ShowPictureButton->setEnabled(false);
    EditPictureButton = bitmapButton("EditPictureButton", QStringLiteral("Select picture"), {},
                                     QStringLiteral("..."));
    // Replaces the bold font that button() gave it with the window's own.
    EditPictureButton->setFont(font());
    EditSoundButton =
        bitmapButton("EditSoundButton", QStringLiteral("Select sound"), {}, QStringLiteral("..."));
    EditSoundButton->setFont(font());
    DBImage = new ui::DBImage(Client);
    place(DBImage, "DBImage");
    DBImage->bind(&VelloDataSource, store::kPictureField);
    DBImage->setStretch(true);

    // With a buddy set, the underlined letter of a label moves the focus to its control: Alt+Q
    // goes to the quick find box.
    ListLabel->setBuddy(DescriptionList);
    QuickLookLabel->setBuddy(QuickFindBox);
    DescriptionLabel->setBuddy(DescriptionBox);
    KeysLabel->setBuddy(Key1Box);
    InformationLabel->setBuddy(TextMemo);

    // The order in which Tab visits the controls, given in full because it differs from the order
    // of creation: Key5Box is made after TextMemo but comes before it here.
    QWidget* order[] = {QuickFindBox,      DescriptionList,   SearchButton,    ExitButton,
                        DescriptionBox,    Key1Box,           Key2Box,         Key3Box,
                        Key4Box,           Key5Box,           TextMemo,        DBImage,
                        EditPictureButton, ShowPictureButton, EditSoundButton, PlaySoundButton,
                        NewButton,         DeleteButton,      UpdateButton,    NextButton,
                        PrevButton,        SaveButton,        CancelButton};
    // Each call links one neighbouring pair, so the loop starts at 1; the pairs must be linked
    // from front to back to form one chain.
    for (std::size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);

    onClick(ExitButton, &TRuvaForm::ExitButtonClick);
    onClick(NextButton, &TRuvaForm::NextButtonClick);
    onClick(PrevButton, &TRuvaForm::PrevButtonClick);
    onClick(NewButton, &TRuvaForm::NewButtonClick);
    onClick(DeleteButton, &TRuvaForm::DeleteButtonClick);
    onClick(UpdateButton, &TRuvaForm::UpdateButtonClick);
    onClick(SaveButton, &TRuvaForm::SaveButtonClick);
    onClick(CancelButton, &TRuvaForm::CancelButtonClick);
    onClick(SearchButton, &TRuvaForm::SearchButtonClick);
    onClick(EditSoundButton, &TRuvaForm::EditSoundButtonClick);
    onClick(EditPictureButton, &TRuvaForm::EditPictureButtonClick);
    onClick(PlaySoundButton, &TRuvaForm::PlaySoundButtonClick);
    onClick(ShowPictureButton, &TRuvaForm::ShowPictureButtonClick);
    // The list reports clicks through a callback of its own instead of clicked, so it is wrapped
    // in runGuarded here by hand.
    DescriptionList->OnClick = [this] { runGuarded([this] { DescriptionListClick(); }); };
    // textChanged also fires when the program sets the text, so quick find runs then too.
    connect(QuickFindBox, &QLineEdit::textChanged, this,
            [this] { runGuarded([this] { QuickFindBoxChange(); }); });
    VelloDataSource.OnDataChange = [this](data::Field* f) { VelloDataSourceDataChange(f); };
    // ExitButton is the window's cancel button: Esc presses it.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    // click() emits the button's clicked signal, so Esc takes the same guarded way out as the
    // mouse.
    connect(esc, &QShortcut::activated, ExitButton, &QPushButton::click);
}

// Builds the strip of icon buttons at the top. They are children of the panel and not of Client,
// so FormResize, which looks at direct children of Client, leaves them where they are put here.
void TRuvaForm::buildButtonBar() {
    ButtonBarPanel = new QWidget(Client);
    ButtonBarPanel->setObjectName(QStringLiteral("ButtonBarPanel"));
    ButtonBarPanel->setGeometry(designedPlace(QStringLiteral("ButtonBarPanel")));
    ButtonBarPanel->setAutoFillBackground(true);
    auto speed = [&](const char* name, int left, const QString& hint, const QString& iconName) {
        auto* b = new QToolButton(ButtonBarPanel);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(left, 4, 25, 25);
        b->setToolTip(hint);
        b->setIcon(ui::icon(iconName));
        b->setIconSize(QSize(16, 16));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);  // the control that had the focus keeps it
        return b;
    };
    PrintButton =
        speed("PrintButton", 8, QStringLiteral("Print Information"), QStringLiteral("print"));
    FontButton = speed("FontButton", 36, QStringLiteral("Change font"), QStringLiteral("font"));
    WordWrapButton =
        speed("WordWrapButton", 64, QStringLiteral("Word Wrap On/Off"), QStringLiteral("wordwrap"));
    // Down means word wrap is off, the reverse of the menu's check mark. Both start out saying
    // that wrap is on: the button up, the menu item checked.
    WordWrapButton->setCheckable(true);
    CutButton = speed("CutButton", 92, QStringLiteral("Cut to Clipboard"), QStringLiteral("cut"));
    CopyButton =
        speed("CopyButton", 116, QStringLiteral("Copy to Clipboard"), QStringLiteral("copy"));
    PasteButton =
        speed("PasteButton", 140, QStringLiteral("Paste from Clipboard"), QStringLiteral("paste"));
    ExitSpeedButton =
        speed("ExitSpeedButton", 168, QStringLiteral("Exit Ruva"), QStringLiteral("exit"));
    onClick(PrintButton, &TRuvaForm::PrintButtonClick);
    onClick(FontButton, &TRuvaForm::FontButtonClick);
    onClick(WordWrapButton, &TRuvaForm::WordWrapButtonClick);
    // Cut, copy and paste call the menu's handlers directly. As the buttons take no focus, the
    // control being edited still has it when the handler runs.
    onClick(CutButton, &TRuvaForm::Cut1Click);
    onClick(CopyButton, &TRuvaForm::Copy1Click);
    onClick(PasteButton, &TRuvaForm::Paste1Click);
    onClick(ExitSpeedButton, &TRuvaForm::ExitSpeedButtonClick);
}

// ---- creation -----------------------------------------------------------------------------

void TRuvaForm::readSettings(QString& description) {
    // Applies the stored bounds and the memo's font, colour and wrapping, and hands back the last
    // description for FormCreate to look up once a table is open. The window's present bounds
    // serve as defaults, so a first start keeps the designed place.
    ini::ProfileFile ini(settingsPath);
    const int left = ui::frameLeft(this), top = ui::frameTop(this);
    const int width = ui::frameWidth(this), height = ui::frameHeight(this);
    const QRect stored(ini.ReadInteger(kSection, QStringLiteral("Left"), left),
                       ini.ReadInteger(kSection, QStringLiteral("Top"), top),
                       ini.ReadInteger(kSection, QStringLiteral("Width"), width),
                       ini.ReadInteger(kSection, QStringLiteral("Height"), height));
    // Bounds that would leave the window off every screen (a monitor that has gone, a size no
    // screen has) are brought onto the nearest one, so that every control can be reached.
    const QRect bounds = ui::fitOntoScreens(stored);
    ui::setFrameBounds(this, bounds.left(), bounds.top(), bounds.width(), bounds.height());
    // Only remembered here: 0 is normal, 1 minimized and 2 maximized, as writeSettings stores
    // them. FormCreate applies it when it shows the window.
    m_storedState = ini.ReadInteger(kSection, QStringLiteral("WinState"), 0);
    if (m_storedState < 0 || m_storedState > 2)
        m_storedState = 0;  // only 0, 1 and 2 are ever written

    // The default of 0 is black. The palette is copied, changed and set again so that its other
    // colours stay as they were.
    QPalette pal = TextMemo->palette();
    pal.setColor(QPalette::Text,
                 colorFromValue(ini.ReadInteger(kSection, QStringLiteral("Color"), 0)));
    TextMemo->setPalette(pal);
    QFont f = TextMemo->font();
    f.setFamily(ini.ReadString(kSection, QStringLiteral("Name"), QStringLiteral("MS Sans Serif")));
    int size = ini.ReadInteger(kSection, QStringLiteral("Size"), 8);
    // Qt accepts only point sizes above zero, and pointSize() gives -1 for a font sized in pixels.
    // For such a value the memo keeps the size it has.
    if (size > 0)
        f.setPointSize(size);
    // For the styles only 1 means on, while for word wrap below anything but 0 does.
    f.setBold(ini.ReadInteger(kSection, QStringLiteral("Bold"), 0) == 1);
    f.setItalic(ini.ReadInteger(kSection, QStringLiteral("Italic"), 0) == 1);
    f.setUnderline(ini.ReadInteger(kSection, QStringLiteral("Underline"), 0) == 1);
    f.setStrikeOut(ini.ReadInteger(kSection, QStringLiteral("StrikeOut"), 0) == 1);
    TextMemo->setFont(f);
    description = ini.ReadString(kSection, QStringLiteral("Description"), QString());
    const bool wrap =
        ini.ReadInteger(kSection, QStringLiteral("WordWrap"), 1) != 0;  // only 0 turns it off
    TextMemo->setWordWrap(wrap);
    // The button shows the opposite of the menu item. Neither call runs a handler, since
    // setChecked() emits neither clicked nor triggered.
    WordWrapButton->setChecked(!wrap);
    Wordwrap1->setChecked(wrap);
}

// Tries to open the table and builds a new one only when that leaves it closed. It returns
// normally when creation fails too, so later steps can meet a table that is not active.
void TRuvaForm::openOrCreateTable() {
    try {
        VelloTable.Open();
        return;
    } catch (const plat::Error& e) {
        if (VelloTable.Active()) {
            // The table is open; only showing its first entry failed (a damaged memo, say).
            // Creating a table would only fail on the one that is there and hide the reason.
            ui::Application::showException(e);
            return;
        }
        // No table yet (or none that opens): create it.
    }
    // Turns true only after the new table has also been opened, so the report below does not
    // promise one that cannot be used.
    bool created = false;
    try {
        // The table must come first, as the indexes and the two added fields build on it. The
        // first statement that fails skips the rest and the opening.
        for (data::Query* q :
             {&CreateTable, &CreatePrimary, &CreateIndexes1, &CreateIndexes2, &CreateIndexes3,
              &CreateIndexes4, &CreateIndexes5, &CreateSound, &CreatePicture})
            q->ExecSQL();
        VelloTable.Open();
        created = true;
    } catch (const plat::Error&) {
        ui::messageBox(kCantCreate, QStringLiteral("Ruva"), ui::MsgIcon::Stop, ui::MsgButtons::Ok);
    }
    // Called after success and failure alike: files may have been put aside even when the creation
    // that followed failed.
    reportSetAside(CreateTable.SetAside(), created);
}

// A memo or index found without its table is never deleted: the engine kept it under a new name,
// and the user is told where, since it may hold every information text stored so far.
void TRuvaForm::reportSetAside(const std::vector<std::pair<QString, QString>>& kept, bool created) {
    if (kept.empty())
        return;
    // One directory is named for the whole list, taken from the new path of the first file; the
    // lines below then give file names alone. The list must not be empty here.
    const QString dir = QFileInfo(kept.front().second).absolutePath();
    QString text = QStringLiteral(
                       "The table %1 was missing, but files of its name were found. "
                       "They were kept, under new names, in %2:\n")
                       .arg(store::kTableName, QDir::toNativeSeparators(dir));
    // Each pair holds the old path and then the new one.
    for (const auto& [from, to] : kept)
        text += QStringLiteral("\n%1 \u2192 %2")
                    .arg(QFileInfo(from).fileName(), QFileInfo(to).fileName());
    text += created ? QStringLiteral("\n\nA new, empty table was created.")
                    : QStringLiteral("\n\nNo new table could be created.");
    ui::messageBox(text, QStringLiteral("Ruva"), ui::MsgIcon::Warning, ui::MsgButtons::Ok);
}

// Brings a table without the sound or picture field up to date. Having either field is not enough:
// the early return needs both, so a table with only sound still gets picture.
void TRuvaForm::addMissingFields() {
    QStringList names;
    VelloTable.GetFieldNames(names);
    // Letter case is ignored, so a field stored in other capitals is not taken for missing and
    // added twice.
    const bool sound = names.contains(store::kSoundField, Qt::CaseInsensitive);
    const bool picture = names.contains(store::kPictureField, Qt::CaseInsensitive);
    if (sound && picture)
        return;
    // A table that may only be read cannot gain them: it is shown as it is, and the start says
    // once why nothing can be stored (a sound or picture included).
    if (!VelloTable.CanModify())
        return;
    // Only what is missing is added: a start cut short between the two statements left one of
    // them done, and running it again would fail on the field it added.
    VelloTable.Close();
    // Both statements share one try: if adding the sound field fails, the picture field is not
    // attempted in this start.
    try {
        if (!sound)
            CreateSound.ExecSQL();
        if (!picture)
            CreatePicture.ExecSQL();
    } catch (const plat::Error& e) {
        // The entries are all still there (a field is added through a whole new table, swapped
        // in only when complete): they are shown, and the next start adds the field.
        ui::Application::showException(e);
    }
    // Reached after a reported failure as well, because the table was closed above and the rest of
    // the start needs it open.
    VelloTable.Open();
}

// A table that can be read but not written is said so once, here, rather than at every keystroke
// and at Exit.
void TRuvaForm::announceReadOnly() {
    // Without an open table there is nothing to announce; openOrCreateTable has already told the
    // user of the failure.
    if (!VelloTable.Active() || VelloTable.CanModify())
        return;
    // A missing memo file costs more than the right to write: what is kept in it cannot be shown
    // either, so that case has its own text.
    const QString consequence =
        VelloTable.memoMissing()
            ? QStringLiteral(
                  "The entries are listed, but texts, sounds and pictures cannot be "
                  "shown, and no change can be stored until the memo file is "
                  "restored.")
            : QStringLiteral("The entries can be read, but no change can be stored.");
    // The full stop is added here, so the reason is expected to come without one.
    ui::messageBox(VelloTable.readOnlyReason() + QStringLiteral(".\n\n") + consequence,
                   QStringLiteral("Ruva"), ui::MsgIcon::Warning, ui::MsgButtons::Ok);
}

// Runs once after construction, in an order that matters. Settings come first because they supply
// the description to find; the read-only notice waits until missing fields were dealt with, since
// that step can close and reopen the table; the list is filled last, with the window already up.
void TRuvaForm::FormCreate() {
    QString description;
    readSettings(description);
    openOrCreateTable();
    addMissingFields();
    announceReadOnly();
    if (!description.isEmpty()) {
        // FindKey searches the index in use, so the description index is chosen first. Without a
        // stored description the table keeps the order and entry it opened with.
        VelloTable.setIndexName(store::kDescriptionIndex);
        VelloTable.FindKey(description);
    }
    // Over the stored bounds first, then in the stored state, so that restoring returns to them.
    ui::showInState(this, m_storedState);
    raise();
    activateWindow();
    // Gives the window a chance to appear and paint before the refill starts.
    ui::Application::ProcessMessages();
    RefillDescriptionList();
}

// ---- layout -------------------------------------------------------------------------------

void TRuvaForm::resizeEvent(QResizeEvent* e) {
    // The base class goes first so that the menu bar and the central widget have their new size
    // when FormResize reads the width of Client.
    QMainWindow::resizeEvent(e);
    FormResize();
}

// Holds the window to its smallest size and then places the controls. Running it again at the same
// size changes nothing, because each computed place depends on the outer size and on values the
// rule leaves alone.
void TRuvaForm::FormResize() {
    if (!Client)
        return;
    const int W0 = ui::frameWidth(this), H0 = ui::frameHeight(this);
    // Only the dimension that falls short is raised: 450 x 600 becomes 500 x 600 at the same
    // position.
    if (W0 < app::kMinWidth || H0 < app::kMinHeight) {
        ui::setFrameBounds(this, ui::frameLeft(this), ui::frameTop(this),
                           std::max(W0, app::kMinWidth), std::max(H0, app::kMinHeight));
    }
    // The size is read again after the correction. A window system may apply it later, so the
    // minimum is enforced here too, which keeps the layout rule within its stated range.
    const int W = std::max(ui::frameWidth(this), app::kMinWidth);
    const int H = std::max(ui::frameHeight(this), app::kMinHeight);
    const QList<QWidget*> controls =
        Client->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Starts from the current geometry rather than the design, so what the rule does not touch,
    // such as the size the labels took from their captions, carries over.
    app::Places places;
    for (QWidget* w : controls) places[w->objectName()] = w->geometry();
    app::layOutMainWindow(W, H, places);
    for (QWidget* w : controls) {
        auto it = places.find(w->objectName());
        // The button bar is left out because it spans the client area, whose width differs from W
        // by the window frame.
        if (it != places.end() && w != ButtonBarPanel)
            w->setGeometry(it->second);
    }
    ButtonBarPanel->setGeometry(0, 0, Client->width(), 33);
}

// ---- shutdown -----------------------------------------------------------------------------

void TRuvaForm::writeSettings() {
    // Stores the window's state and bounds, the shown description and the memo's look under the
    // section readSettings reads. A failure part way leaves the values after it unwritten; the
    // caller reports it and goes on closing.
    ini::ProfileFile ini(settingsPath);
    // Minimized is tested first because Qt can set both flags at once, for a maximized window that
    // was then minimized. Such a window is stored as 1.
    int state = 0;
    if (windowState() & Qt::WindowMinimized)
        state = 1;
    else if (windowState() & Qt::WindowMaximized)
        state = 2;
    // The normal bounds as they were before the window left its normal state: a window manager
    // restores a window in its own time, so they are not read back after the restore.
    const QRect normal = ui::normalFrameBounds(this);
    ini.WriteInteger(kSection, QStringLiteral("WinState"), state);
    // The state was written above, before the window is restored; read after this point it would
    // come out as normal.
    if (state != 0)
        showNormal();
    ui::Application::ProcessMessages();
    ini.WriteInteger(kSection, QStringLiteral("Left"), normal.left());
    ini.WriteInteger(kSection, QStringLiteral("Top"), normal.top());
    ini.WriteInteger(kSection, QStringLiteral("Width"), normal.width());
    ini.WriteInteger(kSection, QStringLiteral("Height"), normal.height());
    // The next start looks up this text to return to the same entry.
    ini.WriteString(kSection, QStringLiteral("Description"), DescriptionBox->text());
    const QFont f = TextMemo->font();
    ini.WriteInteger(kSection, QStringLiteral("Color"),
                     colorValue(TextMemo->palette().color(QPalette::Text)));
    ini.WriteString(kSection, QStringLiteral("Name"), f.family());
    ini.WriteInteger(kSection, QStringLiteral("Size"), f.pointSize());
    ini.WriteInteger(kSection, QStringLiteral("Bold"), f.bold() ? 1 : 0);
    ini.WriteInteger(kSection, QStringLiteral("Italic"), f.italic() ? 1 : 0);
    ini.WriteInteger(kSection, QStringLiteral("Underline"), f.underline() ? 1 : 0);
    ini.WriteInteger(kSection, QStringLiteral("Strikeout"), f.strikeOut() ? 1 : 0);
    ini.WriteInteger(kSection, QStringLiteral("WordWrap"), TextMemo->WordWrap() ? 1 : 0);
}

// The one way out of the program, shared by the window's close button and the exit commands that
// reach it. Settings are written first, then a pending change is stored, then both tables are
// closed and the process is ended.
void TRuvaForm::SaveSettingsAndExit() {
    // A close that arrives while the program is already ending must not run the shutdown a second
    // time.
    if (m_exiting)
        return;
    try {
        writeSettings();
    } catch (const plat::Error& e) {
        // The settings are all that is lost: the program still closes.
        ui::Application::showException(e);
    }
    // Settings have been written by now even if the user decides to stay. As m_exiting is still
    // false, a later attempt runs the whole routine again.
    if (VelloTable.Active() && !storePendingChange())
        return;  // the user chose to keep the change: the program goes on
    VelloTable.Close();
    // A refill still reading holds the table open too; the index is marked clean only when the
    // last holder closes, and the process ends without unwinding.
    VelloInitTable.Close();
    // Set only once both tables are closed. A failure before this line therefore leaves the
    // program running and able to try closing again.
    m_exiting = true;
    exitProgram(1);
}

// Returns true when the program may end: the entry was stored, there was no change to lose, or the
// user agreed to drop it.
bool TRuvaForm::storePendingChange() {
    // Asked before storing, because the attempt itself may alter the table's state and the answer
    // is needed after a failure.
    const bool pending = store::changePending(VelloTable);
    try {
        store::storeShownEntry(VelloTable);
        return true;
    } catch (const plat::Error& e) {
        ui::Application::showException(e);
        if (!pending)
            return true;  // only what was shown would have been written back: nothing is lost
    }
    // No is the default answer, so a hasty Enter keeps the program open with the change still
    // unsaved.
    return ui::messageBox(
               QStringLiteral("The change could not be stored. Exit without storing it?"),
               QStringLiteral("Ruva"), ui::MsgIcon::Question,
               ui::MsgButtons::YesNoDefaultNo) == ui::MsgResult::Yes;
}

void TRuvaForm::closeEvent(QCloseEvent* e) {
    e->ignore();  // the shutdown routine ends the program; a failed one keeps it running
    // Guarded like a button click, so a failure while closing a table goes the same way as one in
    // any other command.
    runGuarded([this] { SaveSettingsAndExit(); });
}
