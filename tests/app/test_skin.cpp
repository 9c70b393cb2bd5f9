/*
 * Checks the strings and bitmaps of the loaded skin, and the helpers that parse a string table and
 * fill in format strings. Most cases read the shared Skin(), which has to be loaded before they
 * run. The missing-bundle case builds its own CSkin, so its failed load leaves the shared one
 * alone.
 */
#include "common/SkinIds.h"
#include "skin/Skin.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace helvor {
namespace {

TEST(Skin, EveryNumberTheProgramAsksForIsThere)
{
    ASSERT_TRUE(Skin().IsLoaded());
    for (int id : {101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 121, 122,
             123, 124, 125, 127, 128, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146,
             147, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 954, 956, 959, 960})
        EXPECT_FALSE(Skin().String(id).isEmpty()) << "string " << id;
    for (int id : {935, 933, 937, 971, 972, 974, 973, 975, 961}) {
        const QImage image = Skin().Bitmap(id);
        EXPECT_FALSE(image.isNull()) << "bitmap " << id;
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    }
}

TEST(Skin, MissingNumbersGiveNothing)
{
    EXPECT_TRUE(Skin().String(99999).isEmpty());
    EXPECT_TRUE(Skin().Bitmap(99999).isNull());
    EXPECT_EQ(OwnString(skin_id::kStripTimeFormat), "%d:%ds");
}

TEST(Skin, FormatStringsTakeTheirArguments)
{
    // The format strings take exactly the arguments the program passes.
    const struct
    {
        int id;
        // How many %s the string holds; numbers counts its %d. A skin string with other counts
        // would lose or misplace arguments.
        int texts;
        int numbers;
    } formats[] = {{132, 0, 2}, {135, 3, 0}, {147, 1, 0}, {956, 3, 0}, {101, 0, 2}};
    for (const auto& f : formats) {
        const QString s = Skin().String(f.id);
        EXPECT_EQ(s.count("%s"), f.texts) << f.id;
        EXPECT_EQ(s.count("%d"), f.numbers) << f.id;
    }
    EXPECT_EQ(SkinFormat(Skin().String(skin_id::kPageOfPages), {3, 7}), "Page 3 of 7");
    EXPECT_EQ(SkinFormat(OwnString(skin_id::kStripTimeFormat), {0, 4}), "0:4s");
    // An argument is text, never a format; missing arguments read as empty.
    EXPECT_EQ(SkinFormat("%s|%d|%%|%x", {"%s%d", 5}), "%s%d|5|%|%x");
    EXPECT_EQ(SkinFormat("a%sb%s", {"1"}), "a1b");
}

TEST(Skin, StringTableEscapes)
{
    // Two of the five lines survive: the comment, the line without a tab and the one whose key "x"
    // is no number are dropped. The \r before a line end goes too.
    const auto t = ParseStringTable("# comment\n12\tone\\ntwo\r\n13\ta\\\\b\\tc\nbad line\nx\ty\n");
    EXPECT_EQ(t.size(), 2);
    EXPECT_EQ(t.value(12), "one\ntwo");
    EXPECT_EQ(t.value(13), "a\\b\tc");
}

TEST(Skin, MissingBundleIsRefused)
{
    QTemporaryDir tmp;
    CSkin skin;
    EXPECT_FALSE(skin.Load(tmp.filePath("nothing.rcc")));
    EXPECT_FALSE(skin.IsLoaded());
    // After a failed load a lookup still answers, with an empty string.
    EXPECT_TRUE(skin.String(skin_id::kLegendFirst).isEmpty());
}

} // namespace
} // namespace helvor
