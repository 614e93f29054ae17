// ruva-generate DIR N: makes an entry table of N generated entries in DIR, through the
// program's own statements and the engine, and says how long it took. ruva-generate DIR --sample
// makes the small sample table of hand-written entries instead.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Generate.h"
#include "platform/core/Error.h"

namespace {

// Prints both forms of the command line to stderr and returns 2, which main passes on as the exit
// status, so a script can tell a wrong call from a failed run, which ends with 1.
int usage() {
    std::fprintf(stderr,
                 "usage: ruva-generate DIR N [--no-attachments] [--via-table]\n"
                 "       ruva-generate DIR --sample\n"
                 "  --sample          the small table of hand-written entries that the\n"
                 "                    end-to-end tests drive the program over\n"
                 "  --no-attachments  leave out the ALTER statements that add SOUND and PICTURE\n"
                 "  --via-table       append through a table object (Insert, setText, Post)\n"
                 "                    instead of handing records to the table file\n");
    return 2;
}

}  // namespace

// Checks the whole command line before it generates anything, so a wrong call leaves DIR
// untouched.
int main(int argc, char** argv) {
    if (argc < 3)
        return usage();
    const std::string dir = argv[1];
    if (std::strcmp(argv[2], "--sample") == 0) {
        // The sample takes no options: "DIR --sample --via-table" has argc 4 and gets the usage
        // text.
        if (argc != 3)
            return usage();
        try {
            bench::generateSample(dir);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ruva-generate: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    char* end = nullptr;
    const unsigned long n = std::strtoul(argv[2], &end, 10);
    // Text left after the digits, as in "12x", is refused. The upper limit keeps the cast to 32
    // bits below from wrapping: 4294967296 would turn into 0 entries.
    if (!end || *end || n > 0xFFFFFFFFul)
        return usage();
    bench::GenerateOptions options;
    // Options may come in any order, and repeating one changes nothing.
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-attachments") == 0)
            options.withAttachments = false;
        else if (std::strcmp(argv[i], "--via-table") == 0)
            options.mode = bench::FillMode::Table;
        else
            return usage();
    }
    // The step follows the size: 50000 entries give 10000, 200000 give 100000, and fewer than
    // 20000 give 0.
    options.progressEvery = n >= 200000 ? 100000 : (n >= 20000 ? 10000 : 0);
    // A steady clock, so setting the system time during a run cannot distort the figure.
    const auto start = std::chrono::steady_clock::now();
    try {
        bench::generate(dir, static_cast<std::uint32_t>(n), options);
    } catch (const plat::Error& e) {
        std::fprintf(stderr, "ruva-generate: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ruva-generate: %s\n", e.what());
        return 1;
    }
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // An elapsed time of zero counts as one second in the rate, which avoids dividing by zero;
    // 100000 entries in 2.5 s print as 40000 entries/s.
    std::printf("%lu entries in %s: %.2f s (%.0f entries/s, %s)\n", n, dir.c_str(), s,
                n / (s > 0 ? s : 1),
                options.mode == bench::FillMode::Table ? "through a table object"
                                                       : "through the table file");
    return 0;
}
