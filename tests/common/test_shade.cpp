/*
 * Pins down the integer rounding and the colour shading built on such scaling, by comparing
 * results with fixed expected numbers. The shading cases include nested calls, where the rounded
 * result of one step is the input of the next.
 */
#include "common/Shade.h"

#include <gtest/gtest.h>

namespace helvor {
namespace {

TEST(MulDiv, RoundsHalvesAwayFromZero)
{
    struct Case
    {
        int a, b, c, expected;
    };
    // A divisor of zero gives -1. The product needs more than 32 bits: 2147483647 * 2 would
    // overflow before the division brings it back into range.
    const Case cases[] = {
        {5, 1, 2, 3}, // 2.5 -> 3
        {-5, 1, 2, -3}, // -2.5 -> -3
        {7, 1, 2, 4}, // 3.5 -> 4
        {10, 1, 4, 3}, // 2.5 -> 3
        {9, 1, 4, 2}, // 2.25 -> 2
        {246, 249, 255, 240},
        {2147483647, 2, 2, 2147483647}, // no overflow in the product
        {1, 1, 0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
}

TEST(Shade, MatchesTheColoursTheControlsUse)
{
    struct Case
    {
        Argb got, expected;
    };
    // Worked on the first case: red 0xFC is 252, and 252 * (255 - 6) / 255 = 246.07, rounded to
    // 246 or 0xF6. Lightening moves towards 255 instead: 0x80 is 128, and 128 + 127 * 245 / 255
    // gives 250 or 0xFA.
    const Case cases[] = {
        {ShadeDarker(6, 0xFFFCF0C9), 0xFFF6EAC4},
        {ShadeLighter(245, 0xFF0080C0), 0xFFF5FAFD},
        {ShadeDarker(2, 0xFFFCF0C9), 0xFFFAEEC7},
        {ShadeDarker(8, ShadeLighter(245, 0xFF0080C0)), 0xFFEDF2F5},
        {ShadeDarker(33, ShadeLighter(225, 0xFF0080C0)), 0xFFC4D1D8},
        {ShadeDarker(5, 0xFFFCF0C9), 0xFFF7EBC5},
        {ShadeDarker(20, 0xFFFCF0C9), 0xFFE8DDB9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << std::hex << c.got << " != " << c.expected;
}

TEST(Shade, EndsAndAlpha)
{
    // Amount 0 leaves the colour as it is and 255 reaches white or black, while the alpha byte
    // stays untouched in all four cases.
    EXPECT_EQ(ShadeLighter(0, 0x80123456), 0x80123456u);
    EXPECT_EQ(ShadeLighter(255, 0x80123456), 0x80FFFFFFu);
    EXPECT_EQ(ShadeDarker(0, 0x40ABCDEF), 0x40ABCDEFu);
    EXPECT_EQ(ShadeDarker(255, 0x40ABCDEF), 0x40000000u);
    // A factor out of range still keeps each channel to its low 8 bits.
    EXPECT_EQ(ShadeLighter(300, 0xFF000000) & 0xFF000000u, 0xFF000000u);
}

} // namespace
} // namespace helvor
