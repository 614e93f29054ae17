// The tables other tools wrote, carried in tests/data/dbase (see its MANIFEST.md). A test that
// needs one that is not there says so and skips, instead of failing on a missing file.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace testing_support {

// The path of rel ("tdbf/disco.DBF") below the folder of foreign tables.
inline std::string foreignTable(const std::string& rel) {
    return std::string(RUVA_FIXTURES_DIR) + "/" + rel;
}

}  // namespace testing_support

// Skips the running test when the foreign table (or folder) rel is absent.
#define RUVA_SKIP_WITHOUT_FOREIGN_TABLE(rel)                                                 \
    do {                                                                                     \
        if (!std::filesystem::exists(testing_support::foreignTable(rel)))                    \
            GTEST_SKIP() << "the foreign table " << (rel) << " is not in " RUVA_FIXTURES_DIR \
                         << " (see its MANIFEST.md)";                                        \
    } while (0)
