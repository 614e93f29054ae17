/*
 * Each click handler reads the wanted wrap from its own control; one setter then applies it to all
 * three widgets.
 */
#include "WordWrap.h"

#include <QAbstractButton>
#include <QAction>

#include "platform/ui/DataControls.h"

namespace text {

void setWordWrap(ui::DBMemo& box, QAbstractButton& button, QAction& item, bool on) {
    box.setWordWrap(on);
    // setChecked emits neither clicked nor triggered, so handlers on those signals don't run
    // again.
    button.setChecked(!on);
    item.setChecked(on);
}

void WordWrapButtonClick(ui::DBMemo& box, QAbstractButton& button, QAction& item) {
    setWordWrap(box, button, item, !button.isChecked());
}

void Wordwrap1Click(ui::DBMemo& box, QAbstractButton& button, QAction& item) {
    setWordWrap(box, button, item, item.isChecked());
}

}  // namespace text
