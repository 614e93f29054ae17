/*
 * Gives a test its own directory under the system's temporary path, and reads, writes and copies
 * whole files as raw bytes. The directory is made on construction and deleted on destruction, so
 * the object must outlive whatever uses its path.
 */
#include "TempDir.h"

#include <QDir>
#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testing_support {

TempDir::TempDir() {
    std::string tmpl = std::filesystem::temp_directory_path().string() + "/ruva-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer.
    char* p = mkdtemp(tmpl.data());
    if (!p)
        throw std::runtime_error("mkdtemp failed");
    m_path = p;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void copyFiles(const std::string& srcDir, const std::string& dir, const std::string& stem) {
    auto lower = [](std::string s) {
        for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const auto& e : std::filesystem::directory_iterator(srcDir)) {
        std::string name = e.path().filename().string();
        // The dot is part of the match: stem "entry" takes ENTRY.DBF and a plain Entry, but not
        // entry2.dbf.
        if (lower(name).rfind(lower(stem) + ".", 0) == 0 || lower(name) == lower(stem)) {
            std::filesystem::copy_file(e.path(), dir + "/" + name,
                                       std::filesystem::copy_options::overwrite_existing);
            // copy_file carries the permissions over, so a copy of a read-only fixture could not
            // be opened for writing without this.
            std::filesystem::permissions(dir + "/" + name, std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_write);
        }
    }
}

}  // namespace testing_support
