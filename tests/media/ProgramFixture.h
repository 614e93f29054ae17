// The real main window in a temporary directory with the three attachment windows wired to it as
// the entry routine wires them.
#pragma once

#include <QTest>

#include <memory>

#include "MediaFixture.h"
#include "app/Ruvar1.h"
#include "media/Fullpic.h"
#include "media/Picture.h"
#include "media/Sound.h"

namespace media_test {

// The constructor works in a fixed order: it creates and fills the table, makes its directory
// current, builds the main window and only then the attachment windows, which take references to
// the main window's table, player and picture box.
class Program {
  public:
    explicit Program(const std::vector<Entry>& entries, bool withAttachments = true) {
        testing_support::createEntryTable(dir.path(), withAttachments);
        if (!entries.empty()) {
            auto w = testing_support::openEntryTable(dir.path());
            for (const Entry& e : entries) {
                w->Insert();
                w->FieldByName(QStringLiteral("Descriptio")).setText(e.description);
                // An empty attachment is skipped, so its field is never set. This also keeps
                // entries usable in a table created without the two fields, as those are then
                // never looked up.
                if (!e.sound.empty())
                    w->FieldByName(QStringLiteral("Sound")).setBlob(e.sound);
                if (!e.picture.empty())
                    w->FieldByName(QStringLiteral("Picture")).setBlob(e.picture);
                w->Post();
            }
        }
        data::setStartupDirectory(dir.path());
        QDir::setCurrent(QString::fromStdString(dir.path()));
        form = std::make_unique<TRuvaForm>();
        form->settingsPath = QString::fromStdString(dir.file("ruva.ini"));
        // Replaces the real exit, so a request to end the program is only recorded. An exitCode of
        // -1 means there was none.
        form->exitProgram = [this](int code) { exitCode = code; };
        ui::Application::guard([this] { form->FormCreate(); });
        sound = std::make_unique<TSoundForm>(form.get(), form->DescriptionBox, form->VelloTable,
                                             *form->SoundPlayer);
        form->SoundForm = sound.get();
        picture = std::make_unique<TPictureForm>(form.get(), form->DescriptionBox, form->VelloTable,
                                                 *form->DBImage);
        form->PictureForm = picture.get();
        full = std::make_unique<TFullPictureForm>(form->VelloDataSource);
        form->FullPictureForm = full.get();
    }
    // The attachment windows refer to objects inside the main window, so they are destroyed before
    // it.
    ~Program() {
        full.reset();
        picture.reset();
        sound.reset();
        form.reset();
    }
    // Makes the entry with this description current, in description order.
    void go(const QString& description) {
        // FindKey searches by the active index, so the index has to be chosen first.
        form->VelloTable.setIndexName(QStringLiteral("Descriptio"));
        ASSERT_TRUE(form->VelloTable.FindKey(description)) << description.toStdString();
    }
    std::string storedPicture(const QString& description) const {
        // Opens the table separately, so the result comes from what was stored and not from an
        // edit pending in the main window.
        auto t = testing_support::openEntryTable(dir.path(), true);
        t->setIndexName(QStringLiteral("Descriptio"));
        return t->FindKey(description) ? t->FieldByName(QStringLiteral("Picture")).blob()
                                       : std::string("(no entry)");
    }

    // Declared first and so destroyed last, after everything that uses files in it.
    testing_support::TempDir dir;
    KeepCurrentDirectory keep;
    Recorder rec;
    int exitCode = -1;
    std::unique_ptr<TRuvaForm> form;
    std::unique_ptr<TSoundForm> sound;
    std::unique_ptr<TPictureForm> picture;
    std::unique_ptr<TFullPictureForm> full;
};

// Keeps any sound server away from a test that must run without one.
inline bool forceNoSoundServer() {
    // A run with a recorded sink needs its server, so it is left alone and the caller is told.
    if (!qEnvironmentVariableIsEmpty("WITH_DESKTOP_SINK"))
        return false;
    // Changes the environment of the whole process and is not undone, so later tests are affected
    // too.
    qputenv("PULSE_SERVER", "unix:/nonexistent/ruva-test-no-server");
    return true;
}

}  // namespace media_test
