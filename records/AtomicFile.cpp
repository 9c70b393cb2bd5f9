#include "records/AtomicFile.h"

#include "records/RecordsDb.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace helvor {
namespace {
std::atomic<unsigned> g_nTemporary {0};
} // namespace

QString TemporaryNameBeside(const QString& finalPath)
{
    const QFileInfo info(finalPath);
    // A name near the file-name limit is shortened, so that the temporary name still fits.
    QByteArray name = info.fileName().toUtf8();
    constexpr qsizetype kRoom = 200; // bytes of the name kept; the rest of the 255 holds the suffix
    if (name.size() > kRoom)
        name = QString::fromUtf8(name.left(kRoom)).toUtf8(); // a cut letter becomes one mark
    return info.absolutePath()
        + QStringLiteral("/.%1.%2-%3.tmp")
              .arg(QString::fromUtf8(name))
              .arg(QCoreApplication::applicationPid())
              .arg(g_nTemporary.fetch_add(1));
}

bool SyncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

void KeepOwnership(const QString& finalPath, const QString& replacement)
{
    struct stat old {};
    if (::stat(QFile::encodeName(finalPath).constData(), &old) != 0)
        return;
    const QByteArray name = QFile::encodeName(replacement);
    // Owner and group first (the owner only where the process may give files
    // away, the group where the user belongs to it): chown may clear the
    // set-id bits, which the mode restores afterwards.
    if (::chown(name.constData(), old.st_uid, old.st_gid) != 0)
        (void)::chown(name.constData(), static_cast<uid_t>(-1), old.st_gid);
    (void)::chmod(name.constData(), old.st_mode & 07777);
}

void WriteFileAtomically(const QString& finalPath, const std::function<bool(const QString&)>& write)
{
    const QString temporary = TemporaryNameBeside(finalPath);
    const bool written = write(temporary) && (KeepOwnership(finalPath, temporary), SyncFile(temporary));
    if (!written
        || std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(finalPath).constData()) != 0) {
        QFile::remove(temporary);
        throw StoreError(QStringLiteral("%1 cannot be written").arg(finalPath).toStdString());
    }
    // The rename itself reaches the disk with the folder.
    SyncFile(QFileInfo(finalPath).absolutePath());
}

} // namespace helvor
