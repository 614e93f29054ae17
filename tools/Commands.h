// The commands of ruva-check, one per file; main.cpp picks one from the command line.
#pragma once

#include <string>
#include <vector>

namespace tool {

// The arguments after the command's own option, and the options that apply to it.
struct Args {
    std::vector<std::string> positional;
    bool force = false;
    std::string format;  // --export-format
};

// Returned by a command for arguments it cannot take: main prints the usage and exits with 2.
constexpr int kBadUsage = -1;

// Each returns the process's exit code (0 done, 1 a fault or refusal, 2 no such table) or
// kBadUsage.
int check(const Args& args);
int pack(const Args& args);
int exportEntries(const Args& args);
int importEntries(const Args& args);

// The table file of a directory (any case), or empty after printing why there is none.
std::string findTable(const std::string& dir, const std::string& name = "RUVA_DB.DBF");

}  // namespace tool
