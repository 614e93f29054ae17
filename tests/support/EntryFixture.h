// A fresh entry table in a temporary directory, created by the program's own statements.
#pragma once

#include <QString>

#include <memory>
#include <string>

#include "TempDir.h"
#include "platform/data/Table.h"

namespace testing_support {

// Runs the nine statements in dir (the two ALTERs too unless withAttachments is false).
void createEntryTable(const std::string& dir, bool withAttachments = true);

struct EntryValues {
    QString description, key1, key2, key3, key4, key5, text;
    std::string sound, picture;  // the attachments' bytes; empty: none
};

// Appends entries through a table object (insert, set fields, post); the attachments only when
// there are some.
void addEntry(data::Table& t, const EntryValues& v);

// Opens a browsing table object on the entry table in dir with the key-word rule attached.
std::unique_ptr<data::Table> openEntryTable(const std::string& dir, bool readOnly = false);

// Runs the checking tool on dir; returns its exit status, output in *out.
int runCheck(const std::string& dir, std::string* out = nullptr);

}  // namespace testing_support
