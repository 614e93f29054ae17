// The text phase's test: whether an information text holds the search term.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/data/Table.h"

namespace find {

// Whether a text holds the term anywhere, a to z folded on both sides (every other character
// must match exactly). An empty term is never found.
class TextMatcher {
  public:
    void setTerm(const QString& term);
    const QString& term() const { return m_term; }
    // The field's whole text. A term of plain ASCII is looked for in the stored bytes, which
    // every code page of a table maps to the same ASCII characters; any other term in the text.
    bool foundIn(const data::Field& text) const;
    bool foundInBytes(std::string_view bytes) const;
    bool foundInText(QStringView text) const;

  private:
    QString m_term;
    QString m_upper;
    bool m_ascii = true;
    std::string m_pattern;  // m_upper as bytes, when m_ascii
    std::array<std::uint32_t, 256> m_shift{};
};

}  // namespace find
