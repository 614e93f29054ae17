// The index note's bytes.
#include "IndexNote.h"

#include <cstring>

#include "Mdx.h"
#include "platform/core/LittleEndian.h"

namespace le = plat::le;

namespace db {

// Packs a table's stamp, record count and language driver, with a clean mark, into a fixed-size
// note behind a magic value, and recognises notes marked not clean.
std::string indexNote(const FileStamp& table, std::uint32_t recordCount, std::uint8_t ldid,
                      bool clean) {
    std::string s(kMdxNoteSize, '\0');
    std::memcpy(&s[note::kMagicAt], note::kMagic, sizeof note::kMagic);
    s[note::kClean] = clean ? 1 : 0;
    s[note::kLanguageDriver] = static_cast<char>(ldid);
    le::put64(s, note::kTableSize, table.size);
    le::put64(s, note::kTableTime, static_cast<std::uint64_t>(table.mtimeNs));
    le::put64(s, note::kRecordCount, recordCount);
    return s;
}

// A note that is too short or has another magic gives false, so false does not prove that a note
// is clean.
bool noteSaysNotClean(const std::string& note) {
    return note.size() > note::kClean &&
           note.compare(note::kMagicAt, sizeof note::kMagic, note::kMagic, sizeof note::kMagic) ==
               0 &&
           note[note::kClean] == 0;
}

}  // namespace db
