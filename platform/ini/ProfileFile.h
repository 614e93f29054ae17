// A settings file in the initialisation-file format: [sections] of key=value lines. Section and
// key names match ignoring case; reading never fails (a missing file, key or a value that is not
// a number gives the default); writing a key replaces its line or adds one and keeps every other
// line, and the file is replaced atomically and kept readable by its owner only.
#pragma once

#include <QString>

namespace ini {

class ProfileFile {
  public:
    explicit ProfileFile(QString path);

    // The file of that name in the user's configuration directory ($XDG_CONFIG_HOME, else
    // ~/.config), directly in it.
    static QString userConfigPath(const QString& fileName);

    const QString& path() const { return m_path; }

    // Signed 32-bit decimal, or hexadecimal after "0x"; anything else gives def.
    int ReadInteger(const QString& section, const QString& key, int def) const;
    // At most 255 characters of the value.
    QString ReadString(const QString& section, const QString& key, const QString& def) const;
    // Throw plat::IoError("Unable to write to <path>") when the system refuses.
    void WriteInteger(const QString& section, const QString& key, int value);
    void WriteString(const QString& section, const QString& key, const QString& value);

  private:
    QString m_path;
};

}  // namespace ini
