#include "common/Paths.h"
#include "common/Settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace helvor {
namespace {

TEST(Paths, SuiteFolderNeverEndsWithSeparator)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    EXPECT_EQ(ResolveSuiteFolder(tmp.path() + "/", QString()), tmp.path());
    EXPECT_EQ(ResolveSuiteFolder(tmp.path() + "//x/..", QString()), tmp.path());
    // The root folder becomes empty, so that appending "/Data" names /Data.
    EXPECT_EQ(ResolveSuiteFolder("/", QString()), QString());
    qputenv("HELVOR_SUITE", tmp.path().toUtf8());
    EXPECT_EQ(ResolveSuiteFolder(QString(), "/elsewhere"), tmp.path());
    qunsetenv("HELVOR_SUITE");
    EXPECT_EQ(ResolveSuiteFolder(QString(), "/opt/helvor/bin/"), "/opt/helvor/bin");
}

TEST(Paths, ShippedFileBesideProgramOrInstalled)
{
    QTemporaryDir tmp;
    QDir root(tmp.path());
    root.mkpath("bin");
    root.mkpath("share/helvor/Skins");
    QFile(root.filePath("share/helvor/Skins/Helvor.rcc")).open(QIODevice::WriteOnly);
    const QString bin = root.filePath("bin");
    EXPECT_EQ(FindShippedFile(bin, "Skins/Helvor.rcc"), root.filePath("share/helvor/Skins/Helvor.rcc"));
    root.mkpath("bin/Skins");
    QFile(root.filePath("bin/Skins/Helvor.rcc")).open(QIODevice::WriteOnly);
    EXPECT_EQ(FindShippedFile(bin, "Skins/Helvor.rcc"), root.filePath("bin/Skins/Helvor.rcc"));
}

TEST(Settings, SiteValueOverridesShippedDefault)
{
    QTemporaryDir tmp;
    const QString defaults = tmp.filePath("defaults.ini");
    {
        QFile f(defaults);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[device]\ndriver=libftd2xx.so\n[database]\ndriver=QSQLITE\n");
    }
    Settings s(tmp.path(), defaults);
    EXPECT_EQ(s.Value("device/driver").toString(), "libftd2xx.so");
    EXPECT_EQ(s.Value("missing/key", 7).toInt(), 7);
    s.SetValue("device/driver", "/opt/lib/libsim.so");
    EXPECT_EQ(Settings(tmp.path(), defaults).Value("device/driver").toString(), "/opt/lib/libsim.so");
    EXPECT_EQ(s.Value("database/driver").toString(), "QSQLITE");
}

} // namespace
} // namespace helvor
