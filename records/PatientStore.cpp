#include "records/PatientStore.h"

#include "codec/Lzari.h"
#include "records/AtomicFile.h"
#include "records/PatientCard.h"
#include "records/SuiteFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace helvor {
namespace {

// Moves a finished temporary file to the first free result name of the
// patient, never replacing a file that another program put there meanwhile.
QString PublishResultFile(const QString& temporary, const QString& suiteFolder, std::int32_t patientCode)
{
    const QByteArray from = QFile::encodeName(temporary);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString path = suite::NextResultPath(suiteFolder, patientCode);
        const QByteArray to = QFile::encodeName(path);
        int result = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // File systems without the flag: a hard link refuses existing names too.
            result = ::link(from.constData(), to.constData());
            if (result == 0)
                ::unlink(from.constData());
        }
        if (result == 0) {
            SyncFile(QFileInfo(path).absolutePath());
            return path;
        }
        if (errno != EEXIST)
            break;
    }
    return QString();
}

bool WriteBytes(const QString& path, const std::vector<uint8_t>& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const auto size = static_cast<qint64>(bytes.size());
    return file.write(reinterpret_cast<const char*>(bytes.data()), size) == size && file.flush();
}

// A card's column-2 text names a file inside the patient folder only when it
// is a bare name: no separator, no "." or "..".
bool IsBareFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

} // namespace

QString FillTextArguments(const QString& format, const QStringList& args)
{
    QString out;
    out.reserve(format.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != QLatin1Char('%') || i + 1 >= format.size()) {
            out += format[i];
            continue;
        }
        qsizetype j = i + 1;
        if (format[j] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            i = j;
            continue;
        }
        if (format[j] == QLatin1Char('l') && j + 1 < format.size())
            ++j;
        if (QStringLiteral("sdiu").contains(format[j])) {
            if (next < args.size())
                out += args[next++];
            i = j;
        } else {
            out += format[i];
        }
    }
    return out;
}

int AgeInYears(const QDate& birth, const QDate& today)
{
    const int year = birth.isValid() ? birth.year() : -1;
    const int month = birth.isValid() ? birth.month() : -1;
    const int day = birth.isValid() ? birth.day() : -1;
    int age = today.year() - year;
    if (today.month() < month || (today.month() == month && today.day() < day))
        --age;
    return age;
}

int AgeUnitString(int age)
{
    int n = age;
    if (n > 20)
        n = ((n - 21) % 20) + 1;
    if (n > 4)
        return kStrYears5Plus;
    if (n >= 2)
        return kStrYears2To4;
    return kStrYears1;
}

QDate ParseBirthDate(const QString& text)
{
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QString trimmed = text.trimmed();
    for (const QString& format : {russian.dateFormat(QLocale::ShortFormat), QStringLiteral("dd.MM.yyyy"),
             QStringLiteral("d.M.yyyy"), russian.dateFormat(QLocale::LongFormat)}) {
        const QDate date = russian.toDate(trimmed, format);
        if (date.isValid())
            return date;
    }
    return {};
}

CPatientStore::CPatientStore(const AppState& state, DbConfig db, IUserMessages& messages, SkinStringSource strings)
    : m_state(state)
    , m_dbConfig(std::move(db))
    , m_messages(messages)
    , m_fnStrings(std::move(strings))
{
}

CPatientStore::~CPatientStore() = default;

CRecordsDb& CPatientStore::Db()
{
    if (!m_pDb)
        m_pDb = std::make_unique<CRecordsDb>(m_dbConfig);
    return *m_pDb;
}

QString CPatientStore::SkinString(int id) const
{
    return m_fnStrings ? m_fnStrings(id) : QString();
}

int CPatientStore::LoadHistory(MeterageHistory& history, PatientHeader& header, const QDate& today)
{
    const QString cardPath = suite::CardPath(m_state.m_strAppFolder, m_state.m_nPatientCode);
    if (!QFileInfo::exists(cardPath)) {
        m_messages.Warning(SkinString(kStrCardMissing));
        return 0;
    }
    bool cardRead = false;
    try {
        RepairPatient();
        CPatientCard card(cardPath);
        cardRead = true;
        const CardHeader cells = card.Header();
        header.m_strPatientName
            = cells.m_strFamily + QLatin1Char(' ') + cells.m_strGiven + QLatin1Char(' ') + cells.m_strPatronymic;
        header.m_strPatientShort = cells.m_strFamily + QLatin1Char(' ') + cells.m_strGiven.left(1)
            + QStringLiteral(". ") + cells.m_strPatronymic.left(1) + QLatin1Char('.');
        const QDate birth = ParseBirthDate(cells.m_strBirth);
        header.m_strBirthDate = birth.isValid() ? QLocale::system().toString(birth, QLocale::ShortFormat) : QString();
        // An unreadable birth date gives no age rather than a made-up one.
        const int age = AgeInYears(birth, today);
        header.m_strAge = birth.isValid() ? QString::number(age) : QString();
        header.m_strAgeUnit = birth.isValid() ? SkinString(AgeUnitString(age)) : QString();
        header.m_strPatientInfo = cells.m_strInfo;
        header.m_strTitleText = FillTextArguments(
            SkinString(kStrTitleFormat), {header.m_strPatientName, header.m_strPatientInfo, header.m_strAge});
        LoadCodes(card, history);
    } catch (const StoreError& error) {
        m_messages.Error(QString::fromStdString(error.what()));
    }
    return cardRead ? 1 : 0;
}

void CPatientStore::LoadCodes(CPatientCard& card, MeterageHistory& history)
{
    const QString listPath = suite::CodeListPath(m_state.m_strAppFolder);
    QFile list(listPath);
    if (!list.open(QIODevice::ReadOnly))
        return;
    const std::vector<std::int32_t> codes = suite::DecodeCodes(list.readAll());
    list.close();

    // The first card line of each code, as a scan from row 5 would find it.
    QHash<std::int32_t, QString> files;
    for (const auto& [code, file] : card.Lines())
        files.insert(code, files.value(code, file));
    const QString folder = suite::PatientFolder(m_state.m_strAppFolder, m_state.m_nPatientCode);
    // Dates and notes of all listed codes in one query; a code of another
    // patient's row is looked up on its own.
    const QHash<std::int32_t, DateAndNote> rows
        = codes.empty() ? QHash<std::int32_t, DateAndNote>() : Db().DatesAndNotesOfPatient(m_state.m_nPatientCode);
    for (const std::int32_t code : codes) {
        const auto it = files.constFind(code);
        if (it == files.cend())
            continue;
        const QString path = folder + QLatin1Char('/') + it.value();
        if (!IsBareFileName(it.value())) {
            // A name that leads out of the patient folder is never opened.
            m_messages.Error(FillTextArguments(SkinString(kStrUnpackFailed), {path}));
            continue;
        }
        AppendParameters(path, code, rows, history);
    }
    // Consumed only when every code was handled: a failure above keeps it.
    QFile::remove(listPath);
    // The record that start-up shows has its windows at hand.
    if (history.Count() > 0)
        LeadsOf(history.Get(history.Count() - 1));
}

void CPatientStore::AppendParameters(const QString& resultPath, std::int32_t code,
    const QHash<std::int32_t, DateAndNote>& rows, MeterageHistory& history)
{
    ResultFileError error = ResultFileError::None;
    std::optional<OneMeterage> record = LoadResultParameters(resultPath, &error);
    if (!record) {
        if (error == ResultFileError::Unreadable) {
            m_messages.Error(FillTextArguments(SkinString(kStrUnpackFailed), {resultPath}));
        }
        return; // an unusable payload is skipped silently
    }
    record->m_nCode = code;
    record->m_strLeadFile = resultPath;
    const auto row = rows.constFind(code);
    const std::optional<DateAndNote> dateAndNote = row != rows.cend() ? *row : Db().GetDateAndNote(code);
    if (dateAndNote) {
        record->m_strDate = dateAndNote->m_strDate;
        record->m_strNote = dateAndNote->m_strNote;
    }
    history.Add(*record);
}

LeadSet CPatientStore::LeadsOf(const OneMeterage& record)
{
    if (record.m_strLeadFile.isEmpty())
        return {record.m_pLeadV3R, record.m_pLeadV2, record.m_pLeadV6};
    if (std::optional<LeadSet> kept = m_leadCache.Find(record.m_strLeadFile))
        return *kept;
    if (std::optional<LeadSet> leads = LoadResultLeads(record.m_strLeadFile)) {
        m_leadCache.Put(record.m_strLeadFile, *leads);
        return *leads;
    }
    // The file was readable at start-up (its parameters came from it) and is
    // gone or damaged since: told once, then its leads stay empty.
    if (!m_aToldUnreadable.contains(record.m_strLeadFile)) {
        m_aToldUnreadable.insert(record.m_strLeadFile);
        m_messages.Error(FillTextArguments(SkinString(kStrUnpackFailed), {record.m_strLeadFile}));
    }
    return {};
}

bool CPatientStore::ReadOneResult(const QString& resultPath, std::int32_t code, MeterageHistory& history)
{
    const QString unpacked = suite::UnpackedPath(m_state.m_strAppFolder);
    if (!LzariFile(resultPath, unpacked, false, kMaxPayloadBytes)) {
        QFile::remove(unpacked);
        m_messages.Error(FillTextArguments(SkinString(kStrUnpackFailed), {resultPath}));
        return false;
    }
    QFile file(unpacked);
    if (!file.open(QIODevice::ReadOnly)) {
        QFile::remove(unpacked);
        return false;
    }
    const QByteArray payload = file.readAll();
    file.close();
    QFile::remove(unpacked);
    std::optional<OneMeterage> record = ReadPayload(
        std::span(reinterpret_cast<const uint8_t*>(payload.constData()), static_cast<std::size_t>(payload.size())));
    if (!record)
        return false;
    record->m_nCode = code;
    if (const auto row = Db().GetDateAndNote(code)) {
        record->m_strDate = row->m_strDate;
        record->m_strNote = row->m_strNote;
    }
    history.Add(*record);
    return true;
}

bool CPatientStore::SaveMeasurement(OneMeterage& record, const SaveInput& input)
{
    const QString folder = m_state.m_strAppFolder;
    const std::int32_t patient = m_state.m_nPatientCode;
    const QString payloadPath = suite::CodeListPath(folder); // the suite's exchange name, reused while saving
    if (!WriteBytes(
            payloadPath, WritePayload(input.m_fResultV3R, input.m_fResultV2, input.m_fResultV6, input.m_aSeries))) {
        QFile::remove(payloadPath);
        return false;
    }
    QDir().mkpath(suite::PatientFolder(folder, patient));
    const QString packed = TemporaryNameBeside(suite::NextResultPath(folder, patient));
    QString resultPath;
    if (LzariFile(payloadPath, packed, true) && SyncFile(packed))
        resultPath = PublishResultFile(packed, folder, patient);
    QFile::remove(payloadPath);
    QFile::remove(packed);
    if (resultPath.isEmpty()) {
        m_messages.Error(SkinString(kStrSaveFailed));
        return false;
    }

    try {
        const QDateTime taken = input.m_takenAt.isValid() ? input.m_takenAt : QDateTime::currentDateTime();
        // Whole seconds: the row and the card line show the same time.
        const QDateTime stored(taken.date(), QTime(taken.time().hour(), taken.time().minute(), taken.time().second()));
        record.m_strDate = QLocale::system().toString(stored, QLocale::ShortFormat);
        record.m_strNote = input.m_strComment;
        record.m_nCode = Db().AddRow(patient, resultPath, stored, record.m_strNote);
        // From here a crash leaves a row without a card line: RepairPatient completes it.
        CPatientCard card(suite::CardPath(folder, patient));
        card.AppendLine(record.m_nCode, resultPath, record.m_strDate);
        card.Save();
    } catch (const StoreError& error) {
        m_messages.Error(QString::fromStdString(error.what()));
        return false;
    }
    suite::AppendToChangeList(folder, record.m_nCode);
    return true;
}

bool CPatientStore::UpdateNote(const OneMeterage& record)
{
    try {
        if (!Db().SetNote(record.m_nCode, record.m_strNote))
            return true;
    } catch (const StoreError& error) {
        m_messages.Error(QString::fromStdString(error.what()));
        return false;
    }
    suite::AppendToChangeList(m_state.m_strAppFolder, record.m_nCode);
    return true;
}

bool CPatientStore::UpdateNoteIfChanged(MeterageHistory& history, int index, const QString& panelText, bool writeBack)
{
    if (!history.IsValidIndex(index))
        return false;
    OneMeterage copy = history.Get(index);
    if (copy.m_strNote == panelText)
        return false;
    copy.m_strNote = panelText;
    UpdateNote(copy);
    if (writeBack)
        history.Replace(index, copy);
    return true;
}

int CPatientStore::RepairPatient()
{
    const QString folder = suite::PatientFolder(m_state.m_strAppFolder, m_state.m_nPatientCode);
    const QString cardPath = suite::CardPath(m_state.m_strAppFolder, m_state.m_nPatientCode);
    if (!QFileInfo::exists(cardPath))
        return 0;
    const std::vector<StoredRow> rows = Db().RowsOfPatient(m_state.m_nPatientCode);
    if (rows.empty())
        return 0;
    CPatientCard card(cardPath);
    std::set<std::int32_t> onCard;
    for (const auto& line : card.Lines())
        onCard.insert(line.first);
    std::vector<std::int32_t> repaired;
    for (const StoredRow& row : rows) {
        const QFileInfo file(row.m_strPath);
        // Only rows this program writes, whose result file lies in this patient's folder.
        if (onCard.count(row.m_nCode) || row.m_strTag != QLatin1String("E12") || !file.isFile()
            || QDir::cleanPath(file.absolutePath()) != QDir::cleanPath(folder))
            continue;
        card.AppendLine(row.m_nCode, row.m_strPath, QLocale::system().toString(row.m_date, QLocale::ShortFormat));
        repaired.push_back(row.m_nCode);
    }
    if (repaired.empty())
        return 0;
    card.Save();
    // The interrupted save never reached the change list either.
    for (const std::int32_t code : repaired)
        suite::AppendToChangeList(m_state.m_strAppFolder, code);
    return static_cast<int>(repaired.size());
}

} // namespace helvor
