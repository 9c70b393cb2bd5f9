#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <gtest/gtest.h>

namespace helvor::test {

// A second program holding the SQLite file in an exclusive transaction.
class DatabaseLock
{
public:
    explicit DatabaseLock(const QString& path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", kName);
        db.setDatabaseName(path);
        EXPECT_TRUE(db.open());
        EXPECT_TRUE(QSqlQuery(db).exec("BEGIN EXCLUSIVE"));
    }
    ~DatabaseLock() { Release(); }
    void Release()
    {
        if (!QSqlDatabase::contains(kName))
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(kName, false);
            QSqlQuery(db).exec("COMMIT");
            db.close();
        }
        QSqlDatabase::removeDatabase(kName);
    }

private:
    static constexpr const char* kName = "test-locker";
};

} // namespace helvor::test
