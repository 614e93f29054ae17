// Cut, copy and paste on the main window: each focusable box does what its kind does, through
// the speed buttons and the menu, and only data-aware boxes change the table's state.
#include <QClipboard>
#include <QMenu>
#include <QMimeData>

#include <functional>

#include "TextFixture.h"
#include "platform/ui/BitmapFile.h"
#include "platform/ui/DataControls.h"

using namespace testing_support;
using namespace text_test;

namespace {

// Still finding this text afterwards shows that a command left the clipboard alone.
const QString kSentinel = QStringLiteral("on the clipboard before");

// Pictures are compared by size only, so the tests use different sizes: 8x6 for the stored one and
// 5x4 for the one on the clipboard.
QImage filled(int w, int h, QColor c) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

// The one entry every case starts from, with a picture.
class Window {
  public:
    Window() : program({}, {.dir = dir.path()}) {
        program.add({.description = QStringLiteral("Alpha"), .text = QStringLiteral("Info text")});
        {
            // The picture is stored through a separate table object, which the block closes before
            // the window's creation sequence runs.
            auto t = openEntryTable(dir.path());
            t->First();
            t->Edit();
            t->FieldByName(QStringLiteral("Picture"))
                .setBlob(ui::encodeBitmapFile(filled(8, 6, Qt::red)));
            t->Post();
        }
        program.start();
    }
    TRuvaForm& form() { return *program.form; }
    // Reads the current record of the window's own table, so during an edit it is not yet what the
    // disk holds; the tests call it after a post.
    QString stored(const char* field) {
        return form().VelloTable.FieldByName(QLatin1String(field)).Text();
    }

    // Must stay declared before program: its path is used to construct program, and being
    // destroyed last it is still there while the window closes.
    TempDir dir;
    Program program;
};

enum class Clip { Text, Image };
// The menu is chosen with the mouse (its item triggered) or from the keyboard: Alt+E, then the
// item's letter.
enum class Route { SpeedButton, Menu, MenuKeys };

struct ClipCase {
    const char* name;
    // A function rather than a pointer, because the cases are built before there is a window to
    // take the box from.
    std::function<QWidget*(TRuvaForm&)> box;
    char command;  // X cut, C copy, V paste
    Clip before;   // what the clipboard holds before the command
    // After the command: the clipboard's text (or image size), the box's text, the table state.
    QString clipText;
    // A valid size means that an image is expected and clipText is not looked at. The empty braces
    // in the cases give an invalid size, which means that text is expected.
    QSize clipImage;
    QString boxText;
    data::State state;
};
void PrintTo(const ClipCase& c, std::ostream* os) {
    *os << c.name;
}

// Puts what a box shows into one comparable string, with a picture given as its size, such as
// "8x6". Lists and buttons fall through to an empty string, which their cases expect.
QString boxText(QWidget* w) {
    if (auto* l = qobject_cast<QLineEdit*>(w))
        return l->text();
    if (auto* m = qobject_cast<ui::TextView*>(w))
        return m->toPlainText();
    if (auto* i = qobject_cast<ui::DBImage*>(w))
        return i->picture().isNull()
                   ? QStringLiteral("(no picture)")
                   : QStringLiteral("%1x%2").arg(i->picture().width()).arg(i->picture().height());
    return {};
}

// A cut or copy takes the whole text; a paste goes at the end.
void prepare(QWidget* w, char command) {
    // Moving to the end without selecting makes a paste add to the text instead of replacing it,
    // so "Alpha" becomes "Alpha" followed by the pasted words. Boxes of other kinds need no
    // preparation.
    if (auto* l = qobject_cast<QLineEdit*>(w)) {
        if (command == 'V')
            l->end(false);
        else
            l->selectAll();
    } else if (auto* m = qobject_cast<ui::TextView*>(w)) {
        if (command == 'V')
            m->setCursorPosition(m->buffer().size());
        else
            m->selectAll();
    }
}

class ClipboardCommands : public ::testing::TestWithParam<std::tuple<ClipCase, Route>> {};

// Runs one command on one box by one route. The box gets the focus and a selection or caret, the
// clipboard gets known contents, and after the command the focus, clipboard, box and table state
// are compared with the case.
TEST_P(ClipboardCommands, ActOnTheFocusedBoxAsItsKindDoes) {
    const auto& [c, route] = GetParam();
    Window w;
    TRuvaForm& form = w.form();
    QWidget* box = c.box(form);
    if (box == form.QuickFindBox) {
        QSignalBlocker quiet(form.QuickFindBox);  // no quick find for the prepared text
        // The expected values of the quick find cases are built on this text.
        form.QuickFindBox->setText(QStringLiteral("abc"));
    }
    box->setFocus();
    // The commands act on whichever widget has the focus, so without it the rest of the test would
    // say nothing about this box.
    ASSERT_EQ(QApplication::focusWidget(), box);
    w.program.rec.errors.clear();  // only what the command itself reports counts here
    prepare(box, c.command);
    QClipboard* clip = QGuiApplication::clipboard();
    if (c.before == Clip::Text)
        clip->setText(kSentinel);
    else
        clip->setImage(filled(5, 4, Qt::blue));

    if (route == Route::SpeedButton) {
        QToolButton* b = c.command == 'X'   ? form.CutButton
                         : c.command == 'C' ? form.CopyButton
                                            : form.PasteButton;
        QTest::mouseClick(b, Qt::LeftButton);
    } else if (route == Route::Menu) {
        QAction* a = c.command == 'X' ? form.Cut1 : c.command == 'C' ? form.Copy1 : form.Paste1;
        a->trigger();
    } else {
        // Alt+E opens the menu held in File1. The letter must go to that popup, not to the form,
        // and choosing the item closes it again.
        QTest::keyClick(&form, Qt::Key_E, Qt::AltModifier);
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_EQ(menu, static_cast<QWidget*>(form.File1));
        // The menu letters are T, C and P, not the X, C and V that name the commands in the cases.
        const Qt::Key letter = c.command == 'X'   ? Qt::Key_T
                               : c.command == 'C' ? Qt::Key_C
                                                  : Qt::Key_P;
        QTest::keyClick(menu, letter);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }

    // Neither the speed button nor the menu may keep the focus, or the next command would miss the
    // box.
    EXPECT_EQ(QApplication::focusWidget(), box);
    if (c.clipImage.isValid()) {
        EXPECT_EQ(clip->image().size(), c.clipImage);
    } else {
        // Checked as well as the text, so that an image left beside the right text also fails.
        EXPECT_FALSE(clip->mimeData()->hasImage());
        EXPECT_EQ(clip->text(), c.clipText);
    }
    EXPECT_EQ(boxText(box), c.boxText);
    EXPECT_EQ(form.VelloTable.state(), c.state);
    EXPECT_TRUE(w.program.rec.errors.isEmpty())
        << w.program.rec.errors.join(QLatin1Char('\n')).toStdString();
}

// These pick the target box from the running form. They must take the form as an argument, since
// the case list below is made before a form exists.
auto quick = [](TRuvaForm& f) -> QWidget* { return f.QuickFindBox; };
auto description = [](TRuvaForm& f) -> QWidget* { return f.DescriptionBox; };
auto key5 = [](TRuvaForm& f) -> QWidget* { return f.Key5Box; };
auto memo = [](TRuvaForm& f) -> QWidget* { return f.TextMemo; };
auto picture = [](TRuvaForm& f) -> QWidget* { return f.DBImage; };
auto list = [](TRuvaForm& f) -> QWidget* { return f.DescriptionList; };
// This button and the next one hold nothing to cut, copy or paste, so their cases expect an
// untouched clipboard and an empty string.
auto push = [](TRuvaForm& f) -> QWidget* { return f.NextButton; };
auto bitmap = [](TRuvaForm& f) -> QWidget* { return f.EditPictureButton; };

constexpr auto Browse = data::State::Browse;
constexpr auto Edit = data::State::Edit;
const QString kInfo = QStringLiteral("Info text");

// Each of the 20 cases runs by all three routes, 60 tests in all. DescriptionPaste, for example,
// starts with "Alpha" and the caret at the end, so the box ends as "Alpha" plus the sentinel and
// the table goes to Edit. Copies leave the table in Browse, as does everything in the quick find
// box, which is not data-aware. The two pastes of the wrong kind differ: an image pasted into a
// key word box still begins an edit, while text pasted into the picture box does not.
INSTANTIATE_TEST_SUITE_P(
    Boxes, ClipboardCommands,
    ::testing::Combine(
        ::testing::Values(
            ClipCase{"QuickFindCut", quick, 'X', Clip::Text, "abc", {}, "", Browse},
            ClipCase{"QuickFindCopy", quick, 'C', Clip::Text, "abc", {}, "abc", Browse},
            ClipCase{
                "QuickFindPaste", quick, 'V', Clip::Text, kSentinel, {}, "abc" + kSentinel, Browse},
            ClipCase{"DescriptionCut", description, 'X', Clip::Text, "Alpha", {}, "", Edit},
            ClipCase{"DescriptionCopy", description, 'C', Clip::Text, "Alpha", {}, "Alpha", Browse},
            ClipCase{"DescriptionPaste",
                     description,
                     'V',
                     Clip::Text,
                     kSentinel,
                     {},
                     "Alpha" + kSentinel,
                     Edit},
            ClipCase{
                "KeyWordPasteOfNothingStillEdits", key5, 'V', Clip::Image, {}, {5, 4}, "", Edit},
            ClipCase{"MemoCut", memo, 'X', Clip::Text, kInfo, {}, "", Edit},
            ClipCase{"MemoCopy", memo, 'C', Clip::Text, kInfo, {}, kInfo, Browse},
            ClipCase{"MemoPaste", memo, 'V', Clip::Text, kSentinel, {}, kInfo + kSentinel, Edit},
            ClipCase{"PictureCut", picture, 'X', Clip::Text, {}, {8, 6}, "(no picture)", Edit},
            ClipCase{"PictureCopy", picture, 'C', Clip::Text, {}, {8, 6}, "8x6", Browse},
            ClipCase{"PicturePasteOfABitmap", picture, 'V', Clip::Image, {}, {5, 4}, "5x4", Edit},
            ClipCase{"PicturePasteOfTextDoesNothing",
                     picture,
                     'V',
                     Clip::Text,
                     kSentinel,
                     {},
                     "8x6",
                     Browse},
            ClipCase{"ListCut", list, 'X', Clip::Text, kSentinel, {}, {}, Browse},
            ClipCase{"ListCopy", list, 'C', Clip::Text, kSentinel, {}, {}, Browse},
            ClipCase{"ListPaste", list, 'V', Clip::Text, kSentinel, {}, {}, Browse},
            ClipCase{"PushButtonCopy", push, 'C', Clip::Text, kSentinel, {}, {}, Browse},
            ClipCase{"PushButtonPaste", push, 'V', Clip::Text, kSentinel, {}, {}, Browse},
            ClipCase{"BitmapButtonCut", bitmap, 'X', Clip::Text, kSentinel, {}, {}, Browse}),
        ::testing::Values(Route::SpeedButton, Route::Menu, Route::MenuKeys)),
    [](const auto& info) {
        // The route is added because test names must be unique within the suite: MemoCut becomes
        // MemoCutByButton, MemoCutByMenu and MemoCutByMenuKeys.
        const Route r = std::get<1>(info.param);
        return std::string(std::get<0>(info.param).name) + (r == Route::Menu       ? "ByMenu"
                                                            : r == Route::MenuKeys ? "ByMenuKeys"
                                                                                   : "ByButton");
    });

// What a cut or paste did in a data-aware box is what the next post stores.
TEST(ClipboardCommands, ACutOrPasteInADataAwareBoxIsStoredByThePost) {
    Window w;
    TRuvaForm& form = w.form();
    QGuiApplication::clipboard()->setText(QStringLiteral("lower"));
    form.Key2Box->setFocus();
    // The menu handler is called directly and works on the box that has just been given the focus.
    form.Paste1Click();
    form.TextMemo->setFocus();
    // A cut takes the selection, so the whole memo text has to be selected for the field to end up
    // empty.
    form.TextMemo->selectAll();
    form.Cut1Click();
    form.DBImage->setFocus();
    form.Cut1Click();
    // One post stores all three changes: the pasted key word, the emptied text and the removed
    // picture.
    form.VelloTable.Post();
    EXPECT_EQ(w.stored("Key2"), QStringLiteral("LOWER"));  // key words are stored in capitals
    EXPECT_EQ(w.stored("Text"), QString());
    EXPECT_TRUE(form.VelloTable.FieldByName(QStringLiteral("Picture")).IsNull());
    // The picture was cut last, so it has replaced the memo text on the clipboard.
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(8, 6));
}

// Another program stored a new key word while the box showed the old one: the menu's paste
// begins the edit, which shows the new value, and is not made to it.
TEST(ClipboardCommands, APasteMeantForAValueAnotherProgramChangedIsNotMadeToTheNewOne) {
    Window w;
    TRuvaForm& form = w.form();
    form.Key1Box->setFocus();
    {
        // A second table object on the same directory plays the other program. It posts while the
        // window's box still shows the value read earlier.
        auto other = openEntryTable(w.dir.path());
        other->First();
        other->Edit();
        other->FieldByName(QStringLiteral("Key1")).setText(QStringLiteral("THEIRS"));
        other->Post();
    }
    QGuiApplication::clipboard()->setText(QStringLiteral("zq"));
    form.Paste1Click();
    // The first paste only brought in the new value; "zq" was not added to it.
    EXPECT_EQ(form.Key1Box->text(), QStringLiteral("THEIRS"));
    // Now the box shows the current value, so a repeated paste counts. With the caret at the end,
    // "THEIRS" and "zq" are stored in capitals as THEIRSZQ.
    form.Key1Box->end(false);
    form.Paste1Click();
    form.VelloTable.Post();
    EXPECT_EQ(w.stored("Key1"), QStringLiteral("THEIRSZQ"));
}

// The description box keeps its selection, so a cut would have something to take and a paste
// something to replace. The unchanged sentinel rules out the cut, and the unchanged text and
// Browse state rule out the paste.
TEST(ClipboardCommands, WithTheFocusInAnotherWindowNothingHappens) {
    Window w;
    TRuvaForm& form = w.form();
    form.DescriptionBox->setFocus();
    form.DescriptionBox->selectAll();
    QWidget other;
    other.show();
    other.activateWindow();
    // Activation arrives through the event loop. Without waiting, the focus could still be in the
    // form when the commands run.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    QGuiApplication::clipboard()->setText(kSentinel);
    // Calling the handlers directly leaves the other window active, which a click on the form's
    // buttons might not.
    form.Cut1Click();
    form.Paste1Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), kSentinel);
    EXPECT_EQ(form.DescriptionBox->text(), QStringLiteral("Alpha"));
    EXPECT_EQ(form.VelloTable.state(), data::State::Browse);
}

// Copy only reads, so it works on a read-only table, while cut and paste would have to begin an
// edit.
TEST(ClipboardCommands, AReadOnlyTableLetsCopyWorkAndRefusesCutAndPaste) {
    Window w;
    TRuvaForm& form = w.form();
    form.VelloTable.Close();
    // The flag is changed while the table is closed and applies from the Open that follows.
    form.VelloTable.setReadOnly(true);
    form.VelloTable.Open();
    form.DescriptionBox->setFocus();
    form.DescriptionBox->selectAll();
    QGuiApplication::clipboard()->setText(kSentinel);
    form.Copy1Click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Alpha"));
    form.Cut1Click();
    form.Paste1Click();
    EXPECT_EQ(form.DescriptionBox->text(), QStringLiteral("Alpha"));
    // The clipboard holds "Alpha" after the copy, so a paste over the selection would show the
    // same text. It is the Browse state that proves the paste was refused.
    EXPECT_EQ(form.VelloTable.state(), data::State::Browse);
}

}  // namespace
