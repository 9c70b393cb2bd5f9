#pragma once
// Files that must never be seen half-written under their final name: they are
// written to a temporary file in the same folder, flushed to disk and renamed.

#include <QString>
#include <functional>

namespace helvor {

// A temporary name beside finalPath (same folder, so that rename is atomic).
QString TemporaryNameBeside(const QString& finalPath);

// Calls write(temporaryPath); when it returns true, flushes the file and renames
// it to finalPath; the new file keeps the mode, group and owner of the one it
// replaces (KeepOwnership). On failure the temporary file is removed and StoreError is
// thrown; an existing file at finalPath stays as it was.
void WriteFileAtomically(const QString& finalPath, const std::function<bool(const QString&)>& write);

// Gives replacement the mode bits, group and (where the process may) owner of
// the existing finalPath, so that replacing a file of a group-shared folder
// leaves it as usable for the next user as before. Nothing when finalPath is missing.
void KeepOwnership(const QString& finalPath, const QString& replacement);

// Flushes a written file to disk; false when it cannot be opened or synced.
bool SyncFile(const QString& path);

} // namespace helvor
