#pragma once
// The suite database as this program sees it: the table Records. SQLite file
// Db.sqlite in the suite folder by default, a PostgreSQL server when the site
// settings say so. Every statement binds its values.

#include "records/StoreError.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace helvor {

class Settings;

struct DbConfig
{
    QString m_strDriver = QStringLiteral("QSQLITE"); // QSQLITE or QPSQL
    QString m_strSqlitePath; // QSQLITE: the database file
    QString m_strHost; // QPSQL: server, port, database, user;
    int m_nPort = 5432; // the password comes from libpq's own
    QString m_strName; // password or service file, never
    QString m_strUser; // from our settings
    QString m_strOptions; // QPSQL connect options ("service=clinic")

    // Reads the [database] keys of the site settings; the SQLite file is
    // Db.sqlite in the suite folder.
    static DbConfig FromSettings(const Settings& settings, const QString& suiteFolder);
};

struct StoredRow
{
    std::int32_t m_nCode = 0;
    QString m_strPath;
    QDateTime m_date; // invalid when unreadable
    QString m_strTag;
    QString m_strDateText; // long local form, by the loading rules (DateAndNote)
    QString m_strNote;
};

struct DateAndNote
{
    QString m_strDate; // long local form, "Invalid DateTime" when unreadable, empty when null
    QDateTime m_date; // invalid when null or unreadable
    QString m_strNote;
};

class CRecordsDb
{
public:
    static constexpr const char* kSqliteFileName = "Db.sqlite";

    // Opens the connection; the table Records is created (with an index on
    // Pacient) only when it is missing, so a role that may only read and write
    // its rows can open it. Throws StoreError when the database cannot be
    // opened, or the table is missing and cannot be created.
    explicit CRecordsDb(const DbConfig& config);
    ~CRecordsDb();
    CRecordsDb(const CRecordsDb&) = delete;
    CRecordsDb& operator=(const CRecordsDb&) = delete;

    // Adds a row (Tag "E12", Size 1) and returns its Code.
    std::int32_t AddRow(std::int32_t patientCode, const QString& path, const QDateTime& date, const QString& note);

    // Sets Note of the row with this code; false when there is no such row.
    bool SetNote(std::int32_t code, const QString& note);

    // Date (long form) and note of a row; nullopt when there is no such row.
    std::optional<DateAndNote> GetDateAndNote(std::int32_t code);

    // Codes of the patient's rows in saving order (ascending Code).
    std::vector<std::int32_t> CodesOfPatient(std::int32_t patientCode);

    // The patient's rows in saving order, with their dates and notes.
    std::vector<StoredRow> RowsOfPatient(std::int32_t patientCode);

    // Deletes the row (repair of a save that never reached the card).
    void DeleteRow(std::int32_t code);

    // Date of a row as stored; invalid when there is no such row or it is unreadable.
    QDateTime DateOfRow(std::int32_t code);

    // Path of a row, empty when there is no such row.
    QString PathOfRow(std::int32_t code);

    const QString& ConnectionName() const { return m_strConnection; }

    // Text of a stored Date value by the loading rules.
    static QString LongDateText(const QVariant& value);
    // The same for a value whose date was read already (DateOfValue).
    static QString LongDateText(const QVariant& value, const QDateTime& date);

private:
    void CreateTableIfMissing();
    bool TableReadable(QString* why);

    QString m_strConnection;
};

} // namespace helvor
