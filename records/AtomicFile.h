#pragma once
// Files that must never be seen half-written under their final name: they are
// written to a temporary file in the same folder, flushed to disk and renamed.

#include <QString>
#include <functional>

namespace helvor {

// A temporary name beside finalPath (same folder, so that rename is atomic).
QString TemporaryNameBeside(const QString& finalPath);

// Calls write(temporaryPath); when it returns true, flushes the file and renames
// it to finalPath. On failure the temporary file is removed and StoreError is
// thrown; an existing file at finalPath stays as it was.
void WriteFileAtomically(const QString& finalPath, const std::function<bool(const QString&)>& write);

// Flushes a written file to disk; false when it cannot be opened or synced.
bool SyncFile(const QString& path);

} // namespace helvor
