// A main window over a scratch entry table, for the widget tests: the real one (the program as
// the entry routine wires it, with its three attachment windows), or the stand-in that the
// attachment dialogs are handed (the description box and picture box bound to the table, and the
// sound player). Failures and message boxes are recorded instead of shown; the current directory
// is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "EntryFixture.h"
#include "TempDir.h"
#include "app/Ruvar1.h"
#include "media/Fullpic.h"
#include "media/Picture.h"
#include "media/Sound.h"
#include "platform/audio/WaveDevice.h"
#include "platform/data/Table.h"
#include "platform/ui/Application.h"
#include "platform/ui/DataControls.h"
#include "platform/ui/FormGeometry.h"
#include "store/EntryTable.h"

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace testing_support {

class KeepCurrentDirectory {
  public:
    KeepCurrentDirectory() : m_dir(QDir::currentPath()) {}
    ~KeepCurrentDirectory() { QDir::setCurrent(m_dir); }
    KeepCurrentDirectory(const KeepCurrentDirectory&) = delete;
    KeepCurrentDirectory& operator=(const KeepCurrentDirectory&) = delete;

  private:
    QString m_dir;
};

// Records failures shown by the default error display, and the program's own message boxes as
// "caption: text"; the boxes are answered from answers, and with OK once it is empty.
class Recorder {
  public:
    Recorder() {
        ui::Application::setTitle(QStringLiteral("Ruva 3.0"));
        ui::Application::setErrorSink([this](const QString& m) { errors << m; });
        ui::setMessageBoxAnswerer([this](const QString& text, const QString& caption) {
            boxes << caption + QStringLiteral(": ") + text;
            if (answers.empty())
                return ui::MsgResult::Ok;
            const ui::MsgResult a = answers.front();
            answers.pop_front();
            return a;
        });
    }
    ~Recorder() {
        ui::Application::setErrorSink(nullptr);
        ui::setMessageBoxAnswerer(nullptr);
    }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    QStringList errors, boxes;
    std::deque<ui::MsgResult> answers;
};

// Where the entry table lives and what it holds before the window opens.
struct TableSetup {
    std::string dir;     // empty: a fresh temporary directory; else one the caller keeps
    bool create = true;  // false: the directory already holds a table (from an earlier start)
    bool withAttachments = true;  // the sound and picture fields
};

// The entry table in its directory, and what is stored in it, read through a fresh table object.
class ScratchTable {
  public:
    explicit ScratchTable(const std::vector<EntryValues>& entries, const TableSetup& setup) {
        if (setup.dir.empty())
            m_own.emplace();
        m_path = setup.dir.empty() ? m_own->path() : setup.dir;
        if (setup.create)
            createEntryTable(m_path, setup.withAttachments);
        if (!entries.empty()) {
            auto t = openEntryTable(m_path);
            for (const EntryValues& v : entries) addEntry(*t, v);
        }
    }

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    QString qfile(const std::string& name) const { return QString::fromStdString(file(name)); }

    // Appends an entry (before the window opens).
    void add(const EntryValues& v) const {
        auto t = openEntryTable(m_path);
        addEntry(*t, v);
    }
    // A field of record recno as stored on disk.
    std::string stored(const QString& field, std::uint32_t recno = 1) const {
        auto t = openEntryTable(m_path, true);
        t->First();
        while (!t->Eof() && t->RecNo() != recno) t->Next();
        if (t->Eof())
            return "(no record)";
        data::Field& f = t->FieldByName(field);
        return f.isBlob() ? f.blob() : f.Text().toStdString();
    }
    int storedCount() const { return openEntryTable(m_path, true)->RecordCount(); }
    // The stored picture of the entry with this description.
    std::string storedPicture(const QString& description) const {
        auto t = openEntryTable(m_path, true);
        t->setIndexName(store::kDescriptionIndex);
        return t->FindKey(description) ? t->FieldByName(store::kPictureField).blob()
                                       : std::string("(no entry)");
    }

  private:
    std::optional<TempDir> m_own;
    std::string m_path;
};

// The real main window. The table is made (with the entries) and the window built at once, in
// the table's directory; start() runs the window's creation sequence.
class Program : public ScratchTable {
  public:
    explicit Program(const std::vector<EntryValues>& entries = {}, const TableSetup& setup = {})
        : ScratchTable(entries, setup) {
        data::setStartupDirectory(path());
        QDir::setCurrent(QString::fromStdString(path()));
        form = std::make_unique<TRuvaForm>();
        form->settingsPath = ini();
        form->exitProgram = [this](int code) { exitCode = code; };
    }
    ~Program() {
        full.reset();
        picture.reset();
        sound.reset();
        form.reset();
    }

    // Runs the window's creation sequence, wires the three attachment windows to it as the entry
    // routine does, and waits until it is the active window (when the start showed it).
    void start() {
        ui::Application::guard([this] { form->FormCreate(); });
        sound = std::make_unique<TSoundForm>(form.get(), form->DescriptionBox, form->VelloTable,
                                             *form->SoundPlayer);
        form->SoundForm = sound.get();
        picture = std::make_unique<TPictureForm>(form.get(), form->DescriptionBox, form->VelloTable,
                                                 *form->DBImage);
        form->PictureForm = picture.get();
        full = std::make_unique<TFullPictureForm>(form->VelloDataSource);
        form->FullPictureForm = full.get();
        if (!form->isVisible())
            return;
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    // The settings file, before and after a start.
    QString ini() const { return qfile("ruva.ini"); }
    void writeIni(const QString& text) const {
        QFile f(ini());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    QString iniText() const {
        QFile f(ini());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Makes the entry with this description current, in description order.
    void go(const QString& description) {
        form->VelloTable.setIndexName(store::kDescriptionIndex);
        ASSERT_TRUE(form->VelloTable.FindKey(description)) << description.toStdString();
    }

    KeepCurrentDirectory keep;
    Recorder rec;
    int exitCode = -1;
    std::unique_ptr<TRuvaForm> form;
    std::unique_ptr<TSoundForm> sound;
    std::unique_ptr<TPictureForm> picture;
    std::unique_ptr<TFullPictureForm> full;
};

// What the attachment dialogs are handed, without the whole main window: the browsing table with
// its data source, a window with the description box and picture box bound to it, and the sound
// player.
class StandInMainWindow : public ScratchTable {
  public:
    explicit StandInMainWindow(
        const std::vector<EntryValues>& entries = {{.description = QStringLiteral("Alpha")}})
        : ScratchTable(entries, {}) {
        table = openEntryTable(path());
        table->setIndexName(store::kDescriptionIndex);
        table->First();
        source = std::make_unique<data::DataSource>(table.get());
        window = std::make_unique<QWidget>();
        window->resize(583, 368);
        ui::setFrameBounds(window.get(), 100, 50, 600, 450);
        descriptionBox = new ui::DBEdit(window.get());
        descriptionBox->setGeometry(10, 10, 200, 20);
        descriptionBox->bind(source.get(), QStringLiteral("DESCRIPTIO"));
        picture = new ui::DBImage(window.get());
        picture->setGeometry(380, 224, 109, 109);
        picture->bind(source.get(), store::kPictureField);
    }
    ~StandInMainWindow() {
        window.reset();  // the bound controls go before their data source
        source.reset();
    }

    KeepCurrentDirectory keep;
    Recorder rec;
    std::unique_ptr<data::Table> table;
    std::unique_ptr<data::DataSource> source;
    std::unique_ptr<QWidget> window;
    ui::DBEdit* descriptionBox = nullptr;
    ui::DBImage* picture = nullptr;
    audio::WaveDevice player;
};

}  // namespace testing_support
