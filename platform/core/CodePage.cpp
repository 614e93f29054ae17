// Decoding and encoding of code-page text.
#include "CodePage.h"

namespace plat {

// Converts between the bytes of an 8-bit code page and UTF-16 text, one byte to one unit. Bytes
// below 0x80 stand for themselves; the others index a 128-entry table that the object points to
// but does not own. decode and decodesTo look characters up through at, while encode goes the
// other way through byteOf, which searches the same table. Each code page is built on first use
// and then shared by reference.
const char16_t* codePageTable(int number);

CodePage::CodePage(int number, const char16_t* high) : m_number(number), m_high(high) {}

const CodePage& CodePage::cp1252() {
    static const CodePage cp(1252, codePageTable(1252));
    return cp;
}

const CodePage& CodePage::cp437() {
    static const CodePage cp(437, codePageTable(437));
    return cp;
}

const CodePage& CodePage::cp850() {
    static const CodePage cp(850, codePageTable(850));
    return cp;
}

QString CodePage::decode(std::string_view bytes) const {
    // Most table text is plain ASCII, which every code page here maps to itself: Qt's Latin-1
    // conversion does that part fastest.
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // The buffer starts with undefined contents; the loop below writes each of its units, since
    // the sizes are equal.
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* d = out.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        d[i] = QChar(at(static_cast<unsigned char>(bytes[i])));
    }
    return out;
}

bool CodePage::decodesTo(std::string_view bytes, QStringView text) const {
    // One byte decodes to exactly one unit, so differing lengths settle the answer.
    if (bytes.size() != static_cast<std::size_t>(text.size()))
        return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (text[static_cast<qsizetype>(i)].unicode() != at(static_cast<unsigned char>(bytes[i])))
            return false;
    }
    return true;
}

std::optional<std::string> CodePage::encode(const QString& text, QString* bad) const {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int found = byteOf(text.at(i).unicode());
        if (found < 0) {
            if (bad) {
                // A character outside the basic plane is a pair of surrogates: name it whole.
                if (text.at(i).isHighSurrogate() && i + 1 < text.size())
                    *bad = text.mid(i, 2);
                else
                    *bad = text.mid(i, 1);
            }
            // Encoding is all or nothing: what was converted before the bad character is dropped.
            return std::nullopt;
        }
        out.push_back(static_cast<char>(found));
    }
    return out;
}

int CodePage::byteOf(char16_t c) const {
    if (c < 0x80)
        return c;
    // The lowest match wins, so a character that the table holds twice encodes to the smaller
    // byte. A match at index 2 gives 0x82.
    for (int k = 0; k < 128; ++k) {
        if (m_high[k] == c)
            return 0x80 + k;
    }
    return -1;
}

}  // namespace plat
