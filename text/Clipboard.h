// Cut, copy and paste for whichever box of a window holds the keyboard focus: each kind of
// box does what it would do with the command itself.
#pragma once

class QWidget;
namespace data {
class DataSource;
}

namespace text {

enum class ClipboardCommand { Cut, Copy, Paste };

// Sends the command to the direct child of container that holds the focus, if any. Data-aware
// boxes bound to source enter editing state before a cut or paste (and do nothing when the
// table refuses); copy never changes the table's state.
void sendToFocusedBox(QWidget& container, data::DataSource& source, ClipboardCommand command);

}  // namespace text
