// What the program does with its command line: with no argument it starts the window; it answers
// --help and --version without touching a file, and refuses anything else.
#pragma once

#include <string>

namespace app {

enum class CommandLineAction { StartWindow, PrintedAndDone, Refused };

// Handles argv before anything else runs: prints the help or the version to standard output, or
// the usage to standard error for an argument it does not know.
CommandLineAction handleCommandLine(int argc, char** argv);

// The exit status for a refused command line and for a start without a display.
constexpr int kUsageStatus = 2;

}  // namespace app
