// Typing into a widget as a user would, one key press for each character.
#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

namespace testing_support {

// Key presses for each character of text (QTest's own typing knows ASCII only).
inline void typeKeys(QWidget* box, const QString& text) {
    for (QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(box, static_cast<char>(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, box, static_cast<Qt::Key>(c.toUpper().unicode()),
                                QString(c), Qt::NoModifier);
    }
}

}  // namespace testing_support
