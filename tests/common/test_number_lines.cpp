/*
 * Checks how text files of whole numbers, one to a line, are read and how a refusal is worded. The
 * table test writes each case to the same path in a temporary folder, reads it back with
 * ReadSampleFile and compares either the levels or the complete error text. The remaining tests
 * show that the accepted range depends on the reader called, and that a path which cannot be read
 * as an ordinary file gives no result but a reason.
 */
#include "common/NumberLines.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace helvor {
namespace {

QString WriteText(const QTemporaryDir& dir, const QByteArray& text)
{
    const QString path = dir.filePath(QStringLiteral("levels.txt"));
    QFile f(path);
    // Truncate matters because the cases reuse one file name, and a longer earlier text would
    // otherwise leave its tail behind. A short write counts as a failure too, and the caller sees
    // it as an empty path.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        return {};
    return path;
}

// What a file of levels gives: the levels, or the line the refusal names.
TEST(SampleFile, OneRuleForEveryLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case
    {
        const char* what;
        QByteArray text;
        std::vector<std::uint16_t> levels; // when read
        int badLine; // 0: read
    };
    const Case cases[] = {
        {"plain", "1\n2\n3\n", {1, 2, 3}, 0},
        {"no final newline", "1\n2", {1, 2}, 0},
        {"the ends of the range", "0\n4095\n", {0, 4095}, 0},
        {"empty lines skipped", "\n1\n\n\n2\n\n", {1, 2}, 0},
        {"CRLF", "1\r\n2\r\n\r\n3\r\n", {1, 2, 3}, 0},
        {"spaces and tabs around", "  1 \n\t2\t\n   \n3  \r\n", {1, 2, 3}, 0},
        {"empty file", "", {}, 0},
        {"not a number", "1\nabc\n3\n", {}, 2},
        {"number and text", "1\n2 mV\n", {}, 2},
        {"two numbers on a line", "1\n2 3\n", {}, 2},
        {"a fraction", "1\n2.5\n", {}, 2},
        {"above the range", "1\n2\n4096\n", {}, 3},
        {"below the range", "-1\n", {}, 1},
        {"far out of range", "99999999999\n", {}, 1},
        {"line counted after empty lines", "\n\n\nx\n", {}, 4},
        {"CRLF line numbers", "1\r\n\r\nx\r\n", {}, 3},
    };
    for (const Case& c : cases) {
        const QString path = WriteText(dir, c.text);
        ASSERT_FALSE(path.isEmpty());
        QString why;
        const auto levels = ReadSampleFile(path, &why);
        // An empty file is a successful read with no levels, so success is tested on the optional
        // itself and not on its content.
        if (c.badLine == 0) {
            ASSERT_TRUE(levels) << c.what << ": " << why.toStdString();
            EXPECT_EQ(*levels, c.levels) << c.what;
        } else {
            EXPECT_FALSE(levels) << c.what;
            EXPECT_EQ(why, QStringLiteral("%1, line %2: expected a whole number 0..4095").arg(path).arg(c.badLine))
                << c.what;
        }
    }
}

TEST(SampleFile, RangeIsTheReaders)
{
    QTemporaryDir dir;
    const QString path = WriteText(dir, "0\n65535\n");
    const auto positions = ReadNumberLines(path, 0, 65535);
    ASSERT_TRUE(positions);
    EXPECT_EQ(*positions, (std::vector<int> {0, 65535}));
    QString why;
    EXPECT_FALSE(ReadSampleFile(path, &why));
    EXPECT_TRUE(why.endsWith(QLatin1String("line 2: expected a whole number 0..4095"))) << why.toStdString();
}

TEST(SampleFile, FilesThatCannotBeRead)
{
    QTemporaryDir dir;
    QString why;
    EXPECT_FALSE(ReadSampleFile(dir.filePath(QStringLiteral("missing.txt")), &why));
    EXPECT_TRUE(why.startsWith(QStringLiteral("cannot read ") + dir.filePath(QStringLiteral("missing.txt")) + ": "))
        << why.toStdString();
    why.clear();
    EXPECT_FALSE(ReadSampleFile(dir.path(), &why)) << "a folder";
    EXPECT_FALSE(why.isEmpty());
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // An ordinary blocking open of a FIFO for reading waits for a writer, so a reader without a
    // check for this would hang the test, not just fail it.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    why.clear();
    EXPECT_FALSE(ReadSampleFile(fifo, &why)) << "a FIFO nobody writes is refused, not waited on";
    EXPECT_FALSE(why.isEmpty());
    const QString big = dir.filePath(QStringLiteral("big.txt"));
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Sets the length one byte past the limit without the test having to write that much content.
    ASSERT_TRUE(f.resize(kMaxNumberFileBytes + 1));
    f.close();
    why.clear();
    EXPECT_FALSE(ReadSampleFile(big, &why));
    EXPECT_FALSE(why.isEmpty());
}

} // namespace
} // namespace helvor
