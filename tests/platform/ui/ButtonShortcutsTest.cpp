// Buttons chosen by their Alt keys are pressed at once, so what is typed next goes where the
// button's command put the focus; a key a button shares with the menu bar presses the button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>

#include "platform/ui/ButtonShortcuts.h"

namespace {

struct ButtonCase {
    const char* name;
    std::function<QAbstractButton*(QWidget*)> make;  // captioned with "&New"
};

void PrintTo(const ButtonCase& c, std::ostream* os) {
    *os << c.name;
}

class ButtonOnItsKey : public ::testing::TestWithParam<ButtonCase> {};

TEST_P(ButtonOnItsKey, IsPressedBeforeTheNextKeyArrives) {
    ui::pressButtonsAtOnceOnTheirKeys(*QApplication::instance());
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);  // where the focus is when the key is pressed
    auto* target = new QLineEdit(&window);  // where the button's command puts it
    QAbstractButton* button = GetParam().make(&window);
    auto* disabled = new QPushButton(QStringLiteral("&Gone"), &window);
    disabled->setEnabled(false);
    for (QWidget* w : {static_cast<QWidget*>(before), static_cast<QWidget*>(target),
                       static_cast<QWidget*>(button), static_cast<QWidget*>(disabled)})
        layout->addWidget(w);
    int clicks = 0, disabledClicks = 0;
    QObject::connect(button, &QAbstractButton::clicked, [&] {
        ++clicks;
        target->setFocus();
    });
    QObject::connect(disabled, &QAbstractButton::clicked, [&] { ++disabledClicks; });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();

    QTest::keyClick(&window, Qt::Key_N, Qt::AltModifier);
    // No waiting: the keys a fast typist sends next are already queued behind the Alt key.
    EXPECT_EQ(clicks, 1);
    ASSERT_EQ(QApplication::focusWidget(), target);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("DK2-1"));
    EXPECT_EQ(target->text(), QStringLiteral("DK2-1"));
    EXPECT_EQ(before->text(), QString());
    QTest::qWait(150);  // nothing is left to click later
    EXPECT_EQ(clicks, 1);

    QTest::keyClick(&window, Qt::Key_G, Qt::AltModifier);
    QTest::qWait(150);
    EXPECT_EQ(disabledClicks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ButtonOnItsKey,
    ::testing::Values(
        ButtonCase{"PushButton",
                   [](QWidget* p) { return new QPushButton(QStringLiteral("&New"), p); }},
        ButtonCase{"CheckBox", [](QWidget* p) { return new QCheckBox(QStringLiteral("&New"), p); }},
        ButtonCase{"RadioButton",
                   [](QWidget* p) { return new QRadioButton(QStringLiteral("&New"), p); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The main window's Save ("&Save") shares its key with the menu bar's "&Settings".
struct SharedKeyCase {
    const char* name;
    bool saveShown;
    bool secondButton;  // "&Sort" beside Save: two buttons on one key
    int clicksPerPress;
    bool menuOpens;
};

void PrintTo(const SharedKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class KeySharedWithTheMenuBar : public ::testing::TestWithParam<SharedKeyCase> {};

TEST_P(KeySharedWithTheMenuBar, GoesToTheButtonWhenOneButtonHasIt) {
    const SharedKeyCase& c = GetParam();
    ui::pressButtonsAtOnceOnTheirKeys(*QApplication::instance());
    QMainWindow window;
    QMenu* settings = window.menuBar()->addMenu(QStringLiteral("&Settings"));
    settings->addAction(QStringLiteral("&Font"));
    auto* client = new QWidget(&window);
    auto* layout = new QVBoxLayout(client);
    auto* box = new QLineEdit(client);
    auto* save = new QPushButton(QStringLiteral("&Save"), client);
    layout->addWidget(box);
    layout->addWidget(save);
    if (c.secondButton)
        layout->addWidget(new QPushButton(QStringLiteral("&Sort"), client));
    window.setCentralWidget(client);
    save->setVisible(c.saveShown);
    int clicks = 0;
    QObject::connect(save, &QAbstractButton::clicked, [&] { ++clicks; });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    box->setFocus();

    for (int press = 1; press <= 2; ++press) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
        EXPECT_EQ(clicks, press * c.clicksPerPress) << "press " << press;
        if (c.menuOpens) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return settings->isVisible(); }, 1000));
            break;
        }
        QTest::qWait(50);
        EXPECT_FALSE(settings->isVisible()) << "press " << press;
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "press " << press;
    }
    settings->close();
    EXPECT_EQ(box->text(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeySharedWithTheMenuBar,
    ::testing::Values(SharedKeyCase{"SaveShownIsPressed", true, false, 1, false},
                      SharedKeyCase{"SaveHiddenTheMenuOpens", false, false, 0, true},
                      SharedKeyCase{"TwoButtonsNeitherIsPressed", true, true, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
