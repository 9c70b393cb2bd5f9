#include "export/OutputFile.h"

#include "records/AtomicFile.h"
#include "records/PatientCard.h"
#include "records/ResultFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace helvor {
namespace {

QByteArray Native(const QString& path)
{
    return QFile::encodeName(path);
}

QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISFIFO(mode))
        return QStringLiteral("a FIFO");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("not a regular file");
}

// A name the program keeps its own records under.
bool IsRecordName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    return name.endsWith(QLatin1String(".e12"), Qt::CaseInsensitive)
        || name.compare(QLatin1String(CPatientCard::kFileName), Qt::CaseInsensitive) == 0;
}

bool Refuse(QString* why, const QString& output, const QString& reason)
{
    return FailWith(why, QStringLiteral("will not write %1: %2").arg(output, reason));
}

// Copies a finished temporary file to standard output.
bool CopyToStandardOutput(const QString& path, QString* why)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return FailWith(why, in.errorString());
    char buffer[1 << 16];
    for (;;) {
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return FailWith(why, in.errorString());
        if (n == 0)
            break;
        if (std::fwrite(buffer, 1, std::size_t(n), stdout) != std::size_t(n))
            return FailWith(why, SystemErrorText(errno));
    }
    if (std::fflush(stdout) != 0)
        return FailWith(why, SystemErrorText(errno));
    return true;
}

bool WriteStandardOutput(const OutputWriter& write, QString* why)
{
    QByteArray pattern = Native(QDir::tempPath() + QStringLiteral("/helvor-export-XXXXXX"));
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return FailWith(why, QStringLiteral("cannot make a temporary file: %1").arg(SystemErrorText(errno)));
    ::close(fd);
    const QString temporary = QFile::decodeName(pattern);
    QString reason;
    const bool ok = write(temporary, &reason) && CopyToStandardOutput(temporary, &reason);
    QFile::remove(temporary);
    if (!ok)
        return FailWith(why, QStringLiteral("cannot write to standard output: %1").arg(reason));
    return true;
}

// Gives the temporary file the mode and, where allowed, the owner of the file it replaces.
void KeepModeAndOwner(const QString& temporary, const QString& path)
{
    struct stat old
    {
    };
    if (::stat(Native(path).constData(), &old) != 0)
        return;
    const QByteArray name = Native(temporary);
    ::chmod(name.constData(), old.st_mode & 07777);
    // An ordinary user may keep the group at most, or nothing: the file is then theirs.
    [[maybe_unused]] const bool kept = ::chown(name.constData(), old.st_uid, old.st_gid) == 0
        || ::chown(name.constData(), uid_t(-1), old.st_gid) == 0;
}

} // namespace

QString SystemErrorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool CheckExportOutput(const QString& output, const QString& input, OutputTarget& target, QString* why)
{
    target = OutputTarget();
    if (output == QLatin1String(kStandardOutputName)) {
        target.m_bStandardOutput = true;
        return true;
    }
    if (output.isEmpty())
        return Refuse(why, QStringLiteral("\"\""), QStringLiteral("the output name is empty"));
    QString path = QFileInfo(output).absoluteFilePath();
    struct stat st
    {
    };
    if (::lstat(Native(path).constData(), &st) == 0 && S_ISLNK(st.st_mode)) {
        // Written through to its target, so the link stays a link.
        char resolved[PATH_MAX];
        if (!::realpath(Native(path).constData(), resolved))
            return Refuse(why, output,
                QStringLiteral("it is a symbolic link whose target cannot be reached (%1)")
                    .arg(SystemErrorText(errno)));
        path = QFile::decodeName(resolved);
    }
    if (IsRecordName(path))
        return Refuse(why, output, QStringLiteral("the name is that of a result file or a patient card"));
    if (::stat(Native(path).constData(), &st) != 0) {
        if (errno == ENOENT) {
            target.m_strPath = path;
            return true;
        }
        return Refuse(why, output, SystemErrorText(errno));
    }
    if (!S_ISREG(st.st_mode))
        return Refuse(why, output, QStringLiteral("it is %1, only a regular file is replaced").arg(KindOf(st.st_mode)));
    struct stat in
    {
    };
    if (!input.isEmpty() && ::stat(Native(input).constData(), &in) == 0 && in.st_dev == st.st_dev
        && in.st_ino == st.st_ino)
        return Refuse(why, output, QStringLiteral("it is the file being exported"));
    if (LoadResultParameters(path))
        return Refuse(why, output, QStringLiteral("it holds a stored measurement"));
    if ((st.st_mode & 0222) == 0 || ::access(Native(path).constData(), W_OK) != 0)
        return Refuse(
            why, output, QStringLiteral("the file is read-only or belongs to someone who has not let you write it"));
    target.m_strPath = path;
    return true;
}

bool WriteExportOutput(const OutputTarget& target, const OutputWriter& write, QString* why)
{
    if (target.m_bStandardOutput)
        return WriteStandardOutput(write, why);
    const QString& path = target.m_strPath;
    const QString temporary = TemporaryNameBeside(path);
    QString reason;
    errno = 0;
    bool ok = write(temporary, &reason);
    if (ok) {
        KeepModeAndOwner(temporary, path);
        errno = 0;
        ok = SyncFile(temporary) && std::rename(Native(temporary).constData(), Native(path).constData()) == 0;
        if (!ok)
            reason = SystemErrorText(errno ? errno : EIO);
    }
    if (!ok) {
        QFile::remove(temporary);
        return FailWith(why, QStringLiteral("cannot write %1: %2").arg(path, reason));
    }
    SyncFile(QFileInfo(path).absolutePath());
    return true;
}

bool WriteBytesToFile(const QString& path, const QByteArray& bytes, QString* why)
{
    const int fd = ::open(Native(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return FailWith(why, SystemErrorText(errno));
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int failure = n < 0 ? errno : ENOSPC;
            ::close(fd);
            return FailWith(why, SystemErrorText(failure));
        }
        done += n;
    }
    if (::close(fd) != 0)
        return FailWith(why, SystemErrorText(errno));
    return true;
}

bool ExportToOutput(const QString& output, const QString& input, const OutputWriter& write, QString* why)
{
    OutputTarget target;
    return CheckExportOutput(output, input, target, why) && WriteExportOutput(target, write, why);
}

} // namespace helvor
