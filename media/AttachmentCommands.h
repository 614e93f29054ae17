// The enabling of the commands that play the entry's sound and show its picture.
#pragma once

class QAction;
class QWidget;

namespace data {
class Table;
}

namespace media {

// The four commands that play the entry's sound and show its picture: enabled only while the
// current entry holds one. A closed table, or one without the field, holds none.
void enableAttachmentCommands(data::Table& table, QWidget* showPictureButton, QAction* fullpicture1,
                              QWidget* playSoundButton, QAction* playsound1);

}  // namespace media
