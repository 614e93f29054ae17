// The entry table as it lies on disk, read by our engine and by an independent reader, so that
// tests of the editing commands can compare the two after every command.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

using Lines = std::vector<std::string>;

// Every live entry in natural order, one line each: description|key1|...|key5|text, with
// backslash, bar and line ends escaped.
Lines engineRead(const std::string& dir);
bool haveDbfread();
// The same through python3-dbfread (its dBASE IV memo quirk of 8 bytes too many taken back).
Lines dbfreadRead(const std::string& dir);
// The entries on disk; fails the test when python3-dbfread reads them otherwise or ruva-check
// finds a fault in the table, its memo file or its index.
Lines onDisk(const std::string& dir);

// One entry as these list it: keys is the five key words joined by bars.
inline std::string entry(const std::string& description, const std::string& keys = "||||",
                         const std::string& text = "") {
    return description + "|" + keys + "|" + text;
}

}  // namespace testing_support
