// The table a command works on: RUVA_DB.DBF in the named directory, in any case.
#include <cstdio>

#include "Commands.h"
#include "platform/dbase/FileIo.h"

namespace tool {

std::string findTable(const std::string& dir, const std::string& name) {
    const std::string path = db::findCaseInsensitive(db::FileSystem::real(), dir, name);
    if (path.empty())
        std::fprintf(stderr, "ruva-check: no table %s in %s\n", name.c_str(), dir.c_str());
    return path;
}

}  // namespace tool
