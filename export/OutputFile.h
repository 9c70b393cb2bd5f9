#pragma once
// Where an export may write. An export never destroys: it refuses an output that
// is its own input, a result file or a patient card, anything that is not a
// regular file (a device, a FIFO, a folder, a socket) and a file the user could
// not write in place. An existing symbolic link is written through to its
// target. A regular file is replaced through a temporary file beside it and a
// rename, keeping the old file's mode and, where allowed, its owner. "-" writes
// to standard output.

#include <QString>
#include <functional>

namespace helvor {

// Every function of this folder that can fail returns false and, when `why`
// is given, puts the reason there in words the user is shown.
inline bool FailWith(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

// The name that means standard output.
inline constexpr const char* kStandardOutputName = "-";

// The checked place to write: the file to replace (symbolic links followed) or
// standard output.
struct OutputTarget
{
    QString m_strPath; // empty for standard output
    bool m_bStandardOutput = false;
};

// Checks `output` for an export of `input`; false with a message (naming the
// output and why it is refused) in `why`.
bool CheckExportOutput(const QString& output, const QString& input, OutputTarget& target, QString* why);

// Writes through `write`, which fills the file at the path it is given and
// returns false with a message when it cannot. For a regular file the path is
// a temporary file beside the target, renamed over it when complete; for
// standard output a temporary file whose bytes are then copied out. A full
// disk or another system error is named in `why`.
using OutputWriter = std::function<bool(const QString& path, QString* why)>;
bool WriteExportOutput(const OutputTarget& target, const OutputWriter& write, QString* why);

// Checks and writes in one step.
bool ExportToOutput(const QString& output, const QString& input, const OutputWriter& write, QString* why);

// Writes `bytes` to `path` (created or truncated); false with the system's words.
bool WriteBytesToFile(const QString& path, const QByteArray& bytes, QString* why);

// The system's words for an errno value ("No space left on device").
QString SystemErrorText(int error);

} // namespace helvor
