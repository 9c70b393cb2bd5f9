#pragma once
// One card writer at a time, across processes and workstations: every
// read-change-replace of a patient card holds a write lock on "pacient.lck"
// beside it. The lock file is never replaced or deleted, so every writer
// locks the same file; the lock is an fcntl record lock over the whole file,
// which network file systems (NFS, SMB) pass on to the server.

#include "records/RecordsDb.h"

#include <QString>

namespace helvor {

// The card lock stayed held by another writer for the whole wait.
class CardBusyError : public StoreError
{
public:
    using StoreError::StoreError;
};

class CCardLock
{
public:
    static constexpr const char* kFileName = "pacient.lck";
    static constexpr int kDefaultWaitMs = 10000;

    // Takes the lock of the card at cardPath, waiting up to waitMs for another
    // writer. Throws CardBusyError when the wait ran out and StoreError when
    // the lock file cannot be opened (the system's reason).
    explicit CCardLock(const QString& cardPath, int waitMs = kDefaultWaitMs);
    ~CCardLock();
    CCardLock(const CCardLock&) = delete;
    CCardLock& operator=(const CCardLock&) = delete;

    // "<patient folder>/pacient.lck".
    static QString LockPath(const QString& cardPath);

private:
    int m_fd = -1;
};

} // namespace helvor
