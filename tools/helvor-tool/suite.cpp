// Suite-side commands: what the examination suite does around this program
// (creating the suite folder and patients, handing over a code list), so that
// demos and tests can play the suite's part.

#include "Command.h"
#include "common/Settings.h"
#include "records/RecordsDb.h"
#include "records/SuiteFiles.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>

namespace helvor::tool {
namespace {

QString SuiteDir(const QString& arg)
{
    return QDir::cleanPath(QDir(arg).absolutePath());
}

bool ParseCode(const QString& text, std::int32_t* code)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    *code = value;
    return ok && value != 0;
}

int RunSuite(const QStringList& args)
{
    if (args.size() != 2 || args[0] != QLatin1String("init"))
        return Fail("suite", QStringLiteral("usage: helvor-tool suite init DIR"));
    const QString dir = SuiteDir(args[1]);
    const auto settings = ReadableSettings("suite", dir);
    if (!settings)
        return 1;
    try {
        suite::InitSuite(dir, *settings);
    } catch (const StoreError& error) {
        return Fail("suite", QString::fromStdString(error.what()));
    }
    std::printf("%s\n", qPrintable(dir));
    return 0;
}

int RunPatient(const QStringList& args)
{
    const char* usage = "usage: helvor-tool patient add DIR --code N --family F --given G --patronymic P "
                        "--birth DD.MM.YYYY [--info TEXT] [--photo FILE]";
    if (args.size() < 2 || args[0] != QLatin1String("add"))
        return Fail("patient", QString::fromLatin1(usage));
    QString code, photo;
    CardHeader header;
    const std::pair<const char*, QString*> options[] = {{"--code", &code}, {"--family", &header.m_strFamily},
        {"--given", &header.m_strGiven}, {"--patronymic", &header.m_strPatronymic}, {"--birth", &header.m_strBirth},
        {"--info", &header.m_strInfo}, {"--photo", &photo}};
    for (int i = 2; i < args.size(); i += 2) {
        const auto option = std::find_if(
            std::begin(options), std::end(options), [&](const auto& o) { return args[i] == QLatin1String(o.first); });
        if (option == std::end(options) || i + 1 >= args.size())
            return Fail("patient", QStringLiteral("unknown or incomplete option %1\n%2").arg(args[i], usage));
        *option->second = args[i + 1];
    }
    std::int32_t patientCode = 0;
    if (!ParseCode(code, &patientCode))
        return Fail("patient", QStringLiteral("--code needs a non-zero patient code"));
    if (header.m_strFamily.isEmpty() || !QDate::fromString(header.m_strBirth, QStringLiteral("dd.MM.yyyy")).isValid())
        return Fail("patient", QStringLiteral("--family and --birth DD.MM.YYYY are needed"));
    const QString dir = SuiteDir(args[1]);
    try {
        suite::AddPatient(dir, patientCode, header, photo);
    } catch (const StoreError& error) {
        return Fail("patient", QString::fromStdString(error.what()));
    }
    std::printf("%s\n", qPrintable(suite::CardPath(dir, patientCode)));
    return 0;
}

int RunHistory(const QStringList& args)
{
    std::int32_t patientCode = 0;
    if (args.size() != 2 || !ParseCode(args[1], &patientCode))
        return Fail("history", QStringLiteral("usage: helvor-tool history DIR CODE"));
    const QString dir = SuiteDir(args[0]);
    const auto settings = ReadableSettings("history", dir);
    if (!settings)
        return 1;
    try {
        const auto codes = suite::WriteHistoryList(dir, *settings, patientCode);
        std::printf("%s: %zu codes\n", qPrintable(suite::CodeListPath(dir)), codes.size());
    } catch (const StoreError& error) {
        return Fail("history", QString::fromStdString(error.what()));
    }
    return 0;
}

const Command kSuite {"suite", "init DIR", "create a suite folder (Data/ and the database)", &RunSuite};
const Command kPatient {"patient",
    "add DIR --code N --family F --given G --patronymic P --birth DD.MM.YYYY [--info TEXT] [--photo FILE]",
    "create a patient folder and card", &RunPatient};
const Command kHistory {
    "history", "DIR CODE", "hand the patient's stored codes to the program (Helvor.$$$)", &RunHistory};

} // namespace
} // namespace helvor::tool
