// The progress window keeps one size the window manager cannot change, yet shows all its text.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLayout>

#include "platform/ui/ProgressWindow.h"

namespace {

// Takes one shown window through a short, a long and again a short text, checking after each that
// its minimum and maximum size agree and that the label is tall enough for its wrapped text.
TEST(ProgressWindowSize, IsFixedAndFitsEachText) {
    ui::ProgressWindow window;
    const QString texts[] = {
        QStringLiteral("Checking RUVA_DB.DBF…"),
        QStringLiteral("Rebuilding the index of a table with a very long name, "
                       "C:/Users/Someone/Documents/Archive/2026/Entries/RUVA_DB.DBF, which wraps "
                       "onto several lines of the window and must still be read in full…"),
        QStringLiteral("Short again"),
    };
    window.show();
    int previous = 0;
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        window.setText(text);
        EXPECT_EQ(window.minimumSize(), window.maximumSize());
        auto* label = window.findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        // Settles the label's geometry for the new text before its height is read.
        window.layout()->activate();
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        // Starting from 0, this also catches a window staying tall after the long text.
        EXPECT_NE(window.height(), previous);
        previous = window.height();
    }
}

}  // namespace
