// Finding the file a name means when letters A to Z may stand in either case.
#pragma once

#include <QString>

namespace media {

// The file a name means when letters A to Z may stand in either case (the dialogs show their
// paths lower-cased): the name itself when it exists, else the one existing path that differs
// from it only in such letters, else the name unchanged.
QString existingFileName(const QString& name);

}  // namespace media
