// The registry of open tables: one TableFile per file and mode (read-only or not) in a process,
// shared by every table object that works on that file.
#include "TableFile.h"

#include <map>

namespace db {
namespace {

std::map<std::string, std::weak_ptr<TableFile>>& registry() {
    static std::map<std::string, std::weak_ptr<TableFile>> r;
    return r;
}

std::string registryKey(FileSystem& fs, const std::string& path, bool readOnly) {
    return fs.canonical(path) + (readOnly ? "#ro" : "#rw");
}

}  // namespace

std::shared_ptr<TableFile> TableFile::open(FileSystem& fs, const std::string& path,
                                           const OpenOptions& options) {
    const std::string key = registryKey(fs, path, options.readOnly);
    auto& reg = registry();
    if (auto it = reg.find(key); it != reg.end()) {
        if (auto live = it->second.lock()) {
            live->refresh();
            return live;
        }
    }
    auto t = std::make_shared<TableFile>(Passkey(), fs, path, options);
    reg[key] = t;
    return t;
}

bool TableFile::isOpenInThisProcess(FileSystem& fs, const std::string& path, bool readOnly) {
    auto it = registry().find(registryKey(fs, path, readOnly));
    return it != registry().end() && !it->second.expired();
}

}  // namespace db
