// Whole-file writes of the app's own state files: the new text either replaces the old one entirely or not at
// all. Safe from any thread for distinct paths.
#pragma once

#include <QByteArray>
#include <QString>

namespace vorn {

// Creates the folder (with parents), writes `bytes` to "<path>.tmp", flushes it to disk and renames it over
// `path`; throws FileSystemError, leaving whatever `path` held.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// Moves a damaged state file to `aside` (replacing an older one there), so the next save cannot write over
// what the user had; false when it could not be moved.
bool setFileAside(const QString& path, const QString& aside);

}  // namespace vorn
