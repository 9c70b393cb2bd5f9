#pragma once
// Site settings: one INI file, "Helvor.ini", in the suite folder. Keys that it
// does not hold come from the defaults file shipped with the program
// (helvor-defaults.ini in the data folder); a missing file means defaults.

#include <QString>
#include <QVariant>

namespace helvor {

class Settings
{
public:
    static constexpr const char* kFileName = "Helvor.ini";
    static constexpr const char* kDefaultsFileName = "helvor-defaults.ini";

    // suiteFolder: where Helvor.ini lives; defaultsFile: the shipped defaults
    // (empty: look it up beside the running program).
    explicit Settings(QString suiteFolder, QString defaultsFile = QString());

    QVariant Value(const QString& key, const QVariant& fallback = QVariant()) const;
    void SetValue(const QString& key, const QVariant& value);

    const QString& FilePath() const { return m_strFile; }
    const QString& DefaultsPath() const { return m_strDefaults; }

private:
    QString m_strFile;
    QString m_strDefaults;
};

} // namespace helvor
