// A case-blind exact lookup on one tag: the table's own FindKey matches keys exactly, letter case
// counting, and a walk over every key would read the whole tag.
#include <functional>

#include "Table.h"
#include "platform/core/AsciiCase.h"
#include "platform/core/Error.h"
#include "platform/dbase/TableFile.h"

namespace data {

// Only the case variants of the value that some key begins with are followed, each probe one
// seek, so a value with k letters costs at most a few seeks per letter, not 2^k.
std::vector<QString> Table::keysEqualIgnoringAsciiCase(const QString& indexName,
                                                       const QString& upperValue) {
    requireActive();
    db::TableFile& file = *m_file;
    const std::string tagName = indexName.toStdString();
    const int tag = file.findTag(tagName);
    if (tag < 0)
        throw plat::DatabaseError("Index not found: " + tagName);
    const std::size_t keyLength = file.tagInfo(tag).keyLength;
    std::vector<QString> out;
    const std::optional<std::string> value = file.codePage().encode(upperValue);
    if (!value || value->size() > keyLength)
        return out;

    std::string raw;
    auto live = [&](std::uint32_t recno) {
        return recno >= 1 && recno <= file.physicalCount() && file.readRecord(recno, raw) &&
               !db::TableFile::isDeleted(raw);
    };
    auto trimmedText = [&](std::string_view key) {
        while (!key.empty() && (key.back() == ' ' || key.back() == '\0')) key.remove_suffix(1);
        return file.codePage().decode(key);
    };
    std::string prefix;
    std::function<void()> visit = [&] {
        if (prefix.size() == value->size()) {
            std::string key = prefix;
            key.resize(keyLength, ' ');
            for (auto e = file.seek(tag, key, 0); e && e->key == key;
                 e = file.seek(tag, key, e->recno + 1)) {
                if (!live(e->recno))
                    continue;
                QString text = trimmedText(e->key);
                if (plat::upperAsciiLetters(text) == upperValue)
                    out.push_back(std::move(text));
            }
            return;
        }
        const char c = (*value)[prefix.size()];
        const char variants[2] = {c, static_cast<char>(c | 0x20)};
        const int count = c >= 'A' && c <= 'Z' ? 2 : 1;
        for (int v = 0; v < count; ++v) {
            prefix.push_back(variants[v]);
            // Keys are compared over their whole length, so the probe (padded with the lowest
            // byte) lands on the first key that begins with prefix, if there is one.
            auto e = file.seek(tag, prefix, 0);
            if (e && e->key.compare(0, prefix.size(), prefix) == 0)
                visit();
            prefix.pop_back();
        }
    };
    file.refresh();
    visit();
    return out;
}

}  // namespace data
