// Entry routine: names the application, creates the windows in their order, runs the message
// loop. Before that it answers --help and --version and refuses other arguments, and a start
// without a display ends with one line and status 2; neither touches a file.
#include <QApplication>
#include <QFont>

#include <memory>

#include "CommandLine.h"
#include "DisplayOpening.h"
#include "OpenProgress.h"
#include "Ruvar1.h"
#include "find/Search.h"
#include "help/About.h"
#include "help/Helpshow.h"
#include "media/Fullpic.h"
#include "media/Picture.h"
#include "media/Sound.h"
#include "platform/ui/Application.h"
#include "platform/ui/ButtonShortcuts.h"
#include "platform/ui/Icons.h"
#include "platform/ui/MenuFocus.h"
#include "platform/ui/PanelCache.h"
#include "store/EntryTable.h"

int main(int argc, char** argv) {
    switch (app::handleCommandLine(argc, argv)) {
        case app::CommandLineAction::PrintedAndDone:
            return 0;
        case app::CommandLineAction::Refused:
            return app::kUsageStatus;
        case app::CommandLineAction::StartWindow:
            break;
    }
    std::unique_ptr<QApplication> application;
    {
        app::DisplayOpening opening;
        application = std::make_unique<QApplication>(argc, argv);
    }
    QApplication::setQuitOnLastWindowClosed(false);
    ui::pressButtonsAtOnceOnTheirKeys(*application);
    ui::keepSelectionsWhileTheMenuBarHasTheFocus(*application);
    // Line-edit panels drawn once per size and state: the main window repaints its bound boxes
    // at every keystroke of quick find.
    QApplication::setStyle(new ui::PanelCacheStyle);
    // Every window of the program, message boxes included, carries the program's icon.
    QApplication::setWindowIcon(ui::icon(QStringLiteral("app")));
    // The installed desktop entry's name, by which the desktop matches the window to it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.ruva.Ruva"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    ui::Application::setTitle(QStringLiteral("Ruva 3.0"));

    int status;
    {
        // The main window runs its whole creation sequence before the other windows exist. Each
        // other window is handed the main window's objects it works on.
        TRuvaForm RuvaForm;
        {
            // A first open of a large table can take seconds: a progress window shows it.
            app::OpenProgress progress(store::kTableName);
            ui::Application::guard([&] { RuvaForm.FormCreate(); });
        }
        TSearchForm SearchForm(RuvaForm.VelloTable, RuvaForm.TextMemo);
        RuvaForm.SearchForm = &SearchForm;
        TAboutForm AboutForm;
        RuvaForm.AboutForm = &AboutForm;
        THelpForm HelpForm;
        RuvaForm.HelpForm = &HelpForm;
        TSoundForm SoundForm(&RuvaForm, RuvaForm.DescriptionBox, RuvaForm.VelloTable,
                             *RuvaForm.SoundPlayer);
        RuvaForm.SoundForm = &SoundForm;
        TPictureForm PictureForm(&RuvaForm, RuvaForm.DescriptionBox, RuvaForm.VelloTable,
                                 *RuvaForm.DBImage);
        RuvaForm.PictureForm = &PictureForm;
        TFullPictureForm FullPictureForm(RuvaForm.VelloDataSource);
        RuvaForm.FullPictureForm = &FullPictureForm;

        if (!RuvaForm.isVisible())
            RuvaForm.show();
        status = application->exec();
    }  // the windows go here, the main window last (its private copy of a sound with it)
    ui::Application::terminate(status);
}
