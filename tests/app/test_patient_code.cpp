/*
 * Pins down how command-line words are sorted into options and code text, and how that text
 * becomes a status and an int. ParseCommandLine keeps the code as text and ParsePatientCode reads
 * the number later, so "-42" has to come through the first unchanged.
 */
#include "app/PatientCode.h"

#include <gtest/gtest.h>

namespace helvor {
namespace {

using S = PatientCode::Status;

// Reading stops at the first character that cannot continue the number, so "12 34" gives 12. Text
// without a leading number, such as "abc" or "+", is Zero; only "" is Empty.
TEST(PatientCode, ReadsLikeTheSuiteWritesIt)
{
    struct Case
    {
        const char* text;
        S status;
        // 0 for every status but Valid, so an out-of-range code is not clamped to the nearest int.
        int value;
    };
    const Case cases[] = {
        {"", S::Empty, 0},
        {"0", S::Zero, 0},
        {"abc", S::Zero, 0},
        {"123abc", S::Valid, 123},
        {" 42", S::Valid, 42},
        {"\t 42", S::Valid, 42},
        {"-42", S::Valid, -42},
        {"+7", S::Valid, 7},
        {"-0", S::Zero, 0},
        {"+", S::Zero, 0},
        {"00000017", S::Valid, 17},
        {"2147483647", S::Valid, 2147483647},
        {"-2147483648", S::Valid, -2147483647 - 1},
        {"2147483648", S::OutOfRange, 0},
        {"-2147483649", S::OutOfRange, 0},
        {"99999999999999999999999", S::OutOfRange, 0},
        {"12 34", S::Valid, 12},
    };
    for (const Case& c : cases) {
        const PatientCode code = ParsePatientCode(QString::fromUtf8(c.text));
        EXPECT_EQ(code.status, c.status) << '"' << c.text << '"';
        EXPECT_EQ(code.value, c.value) << '"' << c.text << '"';
    }
}

TEST(CommandLine, NegativeCodeIsNotAnOption)
{
    const CommandLine cl = ParseCommandLine({"--suite", "/srv/suite", "-42"});
    EXPECT_TRUE(cl.error.isEmpty());
    EXPECT_EQ(cl.suite, "/srv/suite");
    EXPECT_EQ(cl.codeText, "-42");
    EXPECT_EQ(ParsePatientCode(cl.codeText).value, -42);
}

TEST(CommandLine, Options)
{
    CommandLine cl = ParseCommandLine({"--driver=/lib/sim.so", "7", "--suite=/a"});
    EXPECT_EQ(cl.driver, "/lib/sim.so");
    EXPECT_EQ(cl.suite, "/a");
    EXPECT_EQ(cl.codeText, "7");

    // After "--" a word is code text even if it starts with dashes.
    cl = ParseCommandLine({"--", "--5"});
    EXPECT_EQ(cl.codeText, "--5");

    EXPECT_FALSE(ParseCommandLine({"--suite"}).error.isEmpty());
    EXPECT_FALSE(ParseCommandLine({"--frobnicate"}).error.isEmpty());
    EXPECT_TRUE(ParseCommandLine({"--help"}).help);
    EXPECT_TRUE(ParseCommandLine({"--version"}).version);
    EXPECT_EQ(ParseCommandLine({}).codeText, "");
}

} // namespace
} // namespace helvor
