// The command line: --help, --version, and the usage for anything else.
#include "CommandLine.h"

#include <QDir>
#include <QString>

#include <cstdio>
#include <cstring>

#include "platform/ini/ProfileFile.h"

namespace app {

namespace {

// Sorts a command line into three outcomes: start the window, print and be done, or refuse. The
// help joins a fixed usage line with paths worked out at the moment of asking, so it shows where
// this user's files would be. Answers go to standard output and refusals to standard error.
const char kUsage[] = "Usage: ruva [--help | --version]\n";

// Where the files are, as a user would look for them. Only names are worked out: nothing is
// opened or created.
std::string places() {
    const QString cwd = QDir::currentPath();
    const QString ini = ini::ProfileFile::userConfigPath(QStringLiteral("ruva.ini"));
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    // An empty or relative XDG_DATA_HOME gives way to .local/share in the home directory: "data"
    // is passed over, "/data" is taken.
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return ("Entries:  RUVA_DB.DBF with RUVA_DB.DBT and RUVA_DB.MDX in the directory Ruva is\n"
            "          started in, now " +
            QDir::toNativeSeparators(cwd) +
            "\n"
            "          (started from the desktop menu: " +
            QDir::cleanPath(data + QStringLiteral("/ruva")) +
            ")\n"
            "Settings: " +
            ini + "\n")
        .toStdString();
}

void printHelp() {
    // The temporary string from places() lives until printf returns, so its c_str() stays valid
    // for the call.
    std::printf(
        "%s\n"
        "Ruva 3.0 keeps entries (a description, five key words, a text, a sound and a picture)\n"
        "and finds them again in a keystroke.\n\n"
        "%s\n"
        "Options:\n"
        "  --help     show this help and exit\n"
        "  --version  show the version and exit\n\n"
        "Check a table before restoring a backup, pack, export or import it with ruva-check(1).\n",
        kUsage, places().c_str());
}

}  // namespace

CommandLineAction handleCommandLine(int argc, char** argv) {
    if (argc <= 1)
        return CommandLineAction::StartWindow;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        printHelp();
        return CommandLineAction::PrintedAndDone;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("Ruva 3.0\n");
        return CommandLineAction::PrintedAndDone;
    }
    // Here argc is at least 2, and with a known first argument at least 3, because the two cases
    // above have returned. So argv[2] exists when it is named: "--help x" and "x --help" both
    // report x.
    const bool firstKnown =
        std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
    std::fprintf(stderr, "ruva: unexpected argument '%s'\n%sTry 'ruva --help' for more.\n",
                 argv[firstKnown ? 2 : 1], kUsage);
    return CommandLineAction::Refused;
}

}  // namespace app
