// The text phase's test: whether an information text holds the search term.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/data/Table.h"

namespace find {

// Whether a text holds the term anywhere, a to z folded on both sides (every other character
// must match exactly: accented letters keep their case). An empty term is never found. The
// tests are const and may run on several threads at once.
class TextMatcher {
  public:
    void setTerm(const QString& term);
    const QString& term() const { return m_term; }
    // The field's whole text.
    bool foundIn(const data::Field& text) const;
    // A text as the table stores it; decode gives its characters, and is asked only when the
    // term is not plain ASCII. A term of plain ASCII is looked for in the stored bytes, which
    // every code page of a table maps to the same ASCII characters.
    bool foundInStored(std::string_view bytes,
                       const std::function<QString(std::string_view)>& decode) const;
    // For a term of plain ASCII only.
    bool foundInBytes(std::string_view bytes) const;
    bool foundInText(QStringView text) const;

  private:
    QString m_term;
    QString m_upper;
    bool m_ascii = true;
    // Byte j of the text matches byte j of the term when (byte | m_or[j]) == m_is[j]: 0x20 and
    // the small letter for a letter, so that exactly its two cases match; else 0 and the byte.
    std::string m_or;
    std::string m_is;
};

}  // namespace find
