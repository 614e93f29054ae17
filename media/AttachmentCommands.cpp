// The enabling of the commands that play the entry's sound and show its picture.
#include "AttachmentCommands.h"

#include <QAction>
#include <QWidget>

#include "platform/data/Table.h"
#include "store/EntryTable.h"

namespace media {

void enableAttachmentCommands(data::Table& table, QWidget* showPictureButton, QAction* fullpicture1,
                              QWidget* playSoundButton, QAction* playsound1) {
    auto holds = [&table](const QString& name) {
        if (!table.Active())
            return false;
        // What is stored: a sound or picture whose post failed is not there to play or view.
        data::Field* f = table.FindField(name);
        return f && !f->storedIsNull();
    };
    const bool p = !holds(store::kPictureField);
    showPictureButton->setEnabled(!p);
    fullpicture1->setEnabled(!p);
    const bool s = !holds(store::kSoundField);
    playSoundButton->setEnabled(!s);
    playsound1->setEnabled(!s);
}

}  // namespace media
