// ruva-check: checks a table directory; further commands are chosen by an option before DIR.
#include <cstdio>
#include <cstring>
#include <string>

#include "Commands.h"
#include "ProgressLine.h"

namespace {

const char kUsage[] =
    "usage: ruva-check DIR [TABLE]          check the table in DIR (never writes)\n"
    "       ruva-check --pack DIR           remove deleted entries and unused memo blocks\n"
    "       ruva-check --export FILE DIR [--export-format csv|json] [--force]\n"
    "                                       write every entry to FILE (CSV or JSON, UTF-8)\n"
    "       ruva-check --import FILE DIR    add the entries of a CSV file (an export of this\n"
    "                                       program, or of KeePassXC); all or nothing\n"
    "       ruva-check --help | --version\n";

struct Command {
    const char* option;  // nullptr: the check, chosen when no command option is given
    int (*run)(const tool::Args&);
};

// The check must stay first: main() takes entry 0 as the default and also as the sign that no
// command option has been seen yet.
const Command kCommands[] = {
    {nullptr, tool::check},
    {"--pack", tool::pack},
    {"--export", tool::exportEntries},
    {"--import", tool::importEntries},
};

}  // namespace

int main(int argc, char** argv) {
    // As every command-line program does: these two answer on standard output and touch nothing.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("ruva-check (Ruva 3.0)");
        return 0;
    }
    const Command* chosen = &kCommands[0];
    tool::Args args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Options are accepted before or after the positional arguments, in any order.
        if (a == "--force") {
            args.force = true;
        } else if (a == "--export-format" && i + 1 < argc) {
            // The value is consumed unexamined, even if it begins with "--". As the last argument,
            // --export-format has no value, so it falls through to the next branch and is rejected
            // as unknown.
            args.format = argv[++i];
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            const Command* found = nullptr;
            for (const auto& c : kCommands)
                if (c.option && a == c.option)
                    found = &c;
            // A second command option fails even if it is the same one: with "--pack --pack",
            // chosen has already left entry 0.
            if (!found || chosen != &kCommands[0]) {
                std::fprintf(stderr, "ruva-check: unknown or repeated option %s\n%s", a.c_str(),
                             kUsage);
                return 2;
            }
            chosen = found;
        } else {
            // A lone "--" and anything with a single dash also land here as positional arguments.
            args.positional.push_back(a);
        }
    }
    int rc;
    {
        // The block ends the progress line's life before the usage text below is printed, so its
        // destructor has already erased whatever was still drawn.
        tool::ProgressLine progress;
        rc = chosen->run(args);
    }
    // Other results become the exit status unchanged; kBadUsage ends like a rejected option, with
    // the usage text and 2.
    if (rc != tool::kBadUsage)
        return rc;
    std::fputs(kUsage, stderr);
    return 2;
}
