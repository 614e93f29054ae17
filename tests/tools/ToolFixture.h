// Helpers of the ruva-check command tests: running the built tool, and an entry table's live
// entries read back whole.
#pragma once

#include <string>
#include <vector>

#include "support/EntryFixture.h"

namespace testing_support {

struct ToolResult {
    int status = -1;
    std::string out, err;
};

// Runs ruva-check with these arguments (no shell), standard output and error kept apart.
ToolResult runTool(const std::vector<std::string>& args);

// One stored entry, every field as bytes of the table (blobs whole).
struct StoredEntry {
    std::string description, keys[5], text, sound, picture;
    bool operator==(const StoredEntry&) const = default;
};
void PrintTo(const StoredEntry& e, std::ostream* os);

// The live entries of the entry table in dir in description order (ties in record order).
std::vector<StoredEntry> storedEntries(const std::string& dir);

// Whether any file of dir holds these bytes.
bool anyFileHolds(const std::string& dir, const std::string& bytes);

}  // namespace testing_support
