// Decoding and encoding of table text, and the key orders of the language drivers.
#include "CodePage.h"

#include <cstring>

namespace db {

const char16_t* codePageTable(int number);
const std::uint8_t* westernEuropeanWeights();

CodePage::CodePage(int number, const char16_t* high) : m_number(number), m_high(high) {}

const CodePage& CodePage::cp1252() {
    static const CodePage cp(1252, codePageTable(1252));
    return cp;
}

const CodePage& CodePage::forLanguageDriver(std::uint8_t ldid) {
    static const CodePage cp437(437, codePageTable(437));
    static const CodePage cp850(850, codePageTable(850));
    switch (ldid) {
        case 0x01:  // DOS USA (FoxPro numbering)
        case 0x1B:  // dBASE ENU cp437
        case 0x19:  // dBASE UK cp437
        case 0x0F:  // dBASE German cp437
            return cp437;
        case 0x02:  // DOS multilingual (FoxPro numbering)
        case 0x37:  // dBASE ENU cp850
        case 0x1A:  // dBASE UK cp850
        case 0x10:  // dBASE German cp850
        case 0x0A:  // dBASE cp850 (seen in tables of other engines)
            return cp850;
        default:
            return cp1252();
    }
}

QString CodePage::decode(std::string_view bytes) const {
    // Most table text is plain ASCII, which every code page here maps to itself: Qt's Latin-1
    // conversion does that part fastest.
    bool ascii = true;
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii)
        return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QString out(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
    QChar* d = out.data();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        d[i] = QChar(b < 0x80 ? char16_t(b) : m_high[b - 0x80]);
    }
    return out;
}

std::optional<std::string> CodePage::encode(const QString& text, QString* bad) const {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        int found = -1;
        for (int k = 0; k < 128; ++k) {
            if (m_high[k] == c) {
                found = k;
                break;
            }
        }
        if (found < 0) {
            if (bad) {
                // A character outside the basic plane is a pair of surrogates: name it whole.
                if (text.at(i).isHighSurrogate() && i + 1 < text.size())
                    *bad = text.mid(i, 2);
                else
                    *bad = text.mid(i, 1);
            }
            return std::nullopt;
        }
        out.push_back(static_cast<char>(0x80 + found));
    }
    return out;
}

const Collation& Collation::bytes() {
    static const Collation c(nullptr);
    return c;
}

const Collation& Collation::forLanguageDriver(std::uint8_t ldid) {
    static const Collation we(westernEuropeanWeights());
    if (ldid == 0x58 || ldid == 0x59)
        return we;
    return bytes();
}

int Collation::compare(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) const {
    if (!m_weights)
        return std::memcmp(a, b, n);
    for (std::size_t i = 0; i < n; ++i) {
        int d = int(m_weights[a[i]]) - int(m_weights[b[i]]);
        if (d != 0)
            return d;
    }
    return 0;
}

}  // namespace db
