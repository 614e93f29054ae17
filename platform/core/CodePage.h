// 8-bit code pages (Windows-1252, DOS 437 and 850): their bytes as text and back. Table text,
// metafile text and font names are all code-page text.
#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace plat {

class CodePage {
  public:
    static const CodePage& cp1252();
    static const CodePage& cp437();
    static const CodePage& cp850();

    int number() const { return m_number; }
    QString decode(std::string_view bytes) const;
    // Whether decode(bytes) == text, without building the decoded text.
    bool decodesTo(std::string_view bytes, QStringView text) const;
    // Encodes text; when a character has no byte in this code page, returns nothing and sets
    // *bad to that character.
    std::optional<std::string> encode(const QString& text, QString* bad = nullptr) const;
    // One byte as a character, and one character as its byte (-1 when no byte holds it), for
    // code that walks text a unit at a time.
    char16_t at(unsigned char byte) const {
        return byte < 0x80 ? char16_t(byte) : m_high[byte - 0x80];
    }
    int byteOf(char16_t c) const;

  private:
    CodePage(int number, const char16_t* high);  // high: the 128 characters of 0x80..0xFF

    int m_number;
    const char16_t* m_high;
};

}  // namespace plat
