// Finding the entry fields in a table's header.
#include "EntryFields.h"

namespace tool {

// The names stand in the order of kColumns, so one index serves both; DESCRIPTIO is cut to the ten
// characters dBASE allows a field name.
std::array<int, 9> entryFieldsOf(const db::DbfHeader& h) {
    static const char* const names[9] = {"DESCRIPTIO", "KEY1", "KEY2",  "KEY3",   "KEY4",
                                         "KEY5",       "TEXT", "SOUND", "PICTURE"};
    std::array<int, 9> out{};
    for (int i = 0; i < 9; ++i) out[i] = h.fieldIndex(names[i]);
    return out;
}

std::string fieldBytes(const db::DbfHeader& h, int field, const std::string& raw) {
    // A missing field reads as empty; the bytes returned are still in the table's code page.
    if (field < 0)
        return {};
    const db::FieldDef& f = h.fields[std::size_t(field)];
    std::string s = raw.substr(f.offset, f.length);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

}  // namespace tool
