#include "common/Settings.h"

#include "common/Paths.h"

#include <QDir>
#include <QSettings>

namespace helvor {

Settings::Settings(QString suiteFolder, QString defaultsFile)
    : m_strFile(QDir(suiteFolder.isEmpty() ? QStringLiteral("/") : suiteFolder).filePath(QLatin1String(kFileName)))
    , m_strDefaults(std::move(defaultsFile))
{
    if (m_strDefaults.isEmpty())
        m_strDefaults = FindShippedFile(ProgramDir(), QLatin1String(kDefaultsFileName));
}

QVariant Settings::Value(const QString& key, const QVariant& fallback) const
{
    const QSettings site(m_strFile, QSettings::IniFormat);
    if (site.contains(key))
        return site.value(key);
    const QSettings shipped(m_strDefaults, QSettings::IniFormat);
    return shipped.value(key, fallback);
}

void Settings::SetValue(const QString& key, const QVariant& value)
{
    QSettings site(m_strFile, QSettings::IniFormat);
    site.setValue(key, value);
    site.sync();
}

} // namespace helvor
