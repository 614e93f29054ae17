// ruva-check's own command line: --help and --version answer on standard output with status 0;
// anything it does not know gets the usage on standard error and status 2.
#include <gtest/gtest.h>

#include "ToolFixture.h"

using namespace testing_support;

namespace {

struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* outHas;  // nullptr: standard output stays empty
    const char* errHas;  // nullptr: standard error stays empty
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class Usage : public ::testing::TestWithParam<Case> {};

TEST_P(Usage, IsAnsweredWhereAndAsAProgramOfTheCommandLineDoes) {
    const Case& c = GetParam();
    const ToolResult r = runTool(c.args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    if (c.outHas)
        EXPECT_NE(r.out.find(c.outHas), std::string::npos) << r.out;
    else
        EXPECT_EQ(r.out, "");
    if (c.errHas)
        EXPECT_NE(r.err.find(c.errHas), std::string::npos) << r.err;
    else
        EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Usage,
    ::testing::Values(Case{"Help", {"--help"}, 0, "ruva-check --import FILE DIR", nullptr},
                      Case{"Version", {"--version"}, 0, "Ruva 3.0", nullptr},
                      Case{"HelpWithMore", {"--help", "dir"}, 2, nullptr, "usage: ruva-check"},
                      Case{"UnknownOption", {"--frobnicate"}, 2, nullptr, "usage: ruva-check"},
                      Case{"Nothing", {}, 2, nullptr, "usage: ruva-check"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
