// The code pages and key orders of the language drivers.
#include "LanguageDriver.h"

#include <cstring>

namespace db {

const std::uint8_t* westernEuropeanWeights();

const plat::CodePage& codePageForLanguageDriver(std::uint8_t ldid) {
    switch (ldid) {
        case 0x01:  // DOS USA (FoxPro numbering)
        case 0x1B:  // dBASE ENU cp437
        case 0x19:  // dBASE UK cp437
        case 0x0F:  // dBASE German cp437
            return plat::CodePage::cp437();
        case 0x02:  // DOS multilingual (FoxPro numbering)
        case 0x37:  // dBASE ENU cp850
        case 0x1A:  // dBASE UK cp850
        case 0x10:  // dBASE German cp850
        case 0x0A:  // dBASE cp850 (seen in tables of other engines)
            return plat::CodePage::cp850();
        default:
            return plat::CodePage::cp1252();
    }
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
