/*
 * Checks the text form of saved programs in both directions: the writers' output is compared as
 * exact text, and hand-built chunks of several formats go through the readers. A block is a format
 * line, a name line and 23 or 24 value lines, and a bank puts a short header in front of its
 * blocks. The bank reader writes straight into the caller's program array and returns the header's
 * count, current program and send flag separately. Arrays therefore start as factory programs, so
 * that a slot the reader left alone can be told from one it filled. The last test changes the
 * process-wide numeric locale and sets it back before its assertions.
 */
#include "effect/FactoryPrograms.h"
#include "effect/StateChunk.h"
#include "tests/support/DecimalCommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The format line and the name line together take 2 + 16 = 18 characters, so the first value
// begins at offset 18. A later test cuts its line out at that offset.
const char kDefaultProgramBlock[] = "1\nDefault Program\n0.4\n0.565\n0\n0.625\n0.608475\n0.436295\n0\n0.1\n1\n"
                                    "0.316228\n0\n0.75\n0.8239\n0.333333\n0.1\n0\n0\n0\n0\n0.5\n0.5\n0.5\n0\n1\n";

// Gives each bank test its own target array, already holding the factory programs, because a
// partial read is judged by what stays in the slots it did not reach.
class BankFixture : public ::testing::Test {
protected:
    void SetUp() override { std::memcpy(programs, kFactoryPrograms, sizeof programs); }

    // The size passed counts the terminating zero, so the text ends at a zero byte here. Tests for
    // other sizes or a null pointer call readBankChunk directly.
    BankChunkResult read(const std::string& text)
    {
        return readBankChunk(text.c_str(), static_cast<int32_t>(text.size() + 1), programs);
    }

    ProgramRecord programs[kProgramCount];
};

// Each value ends in a line feed, the last one too, so the next block's format line can be
// appended directly.
std::string values(int count, const char* value)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::string(value) + "\n";
    return text;
}

} // namespace

TEST(StateChunkWriter, ProgramBlockOfTheDefaultProgramIsItsTwentySixLines)
{
    // The 26 lines are the format, the name and 24 values. The 122 characters leave out a
    // terminating zero, which the writer's string does not count.
    const std::string text = writeProgramChunk(kFactoryPrograms[0]);
    EXPECT_EQ(text, kDefaultProgramBlock);
    EXPECT_EQ(text.size(), 122u);
}

TEST(StateChunkWriter, BankBeginsWithFormatCountCurrentAndSendFlag)
{
    const std::string text = writeBankChunk(kFactoryPrograms, 5, true);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check: format 2, 64 programs, current program 5, send flag 1, then the first block.
    EXPECT_EQ(text.rfind("2\n64\n5\n1\n1\nDefault Program\n0.4\n", 0), 0u);
    EXPECT_NE(text.find("1\nSurr. Left Door Open\n0.555\n"), std::string::npos);
    // Format, name and 24 values for each of the 64 programs after the 4 header lines.
    size_t lines = 0;
    for (char c : text)
        lines += c == '\n' ? 1 : 0;
    EXPECT_EQ(lines, 4u + 64u * 26u);
}

TEST(StateChunkWriter, ValuesTakeTheShortestGFormFromSixDigitsThatReadsBackToTheSameFloat)
{
    struct Row {
        float value;
        const char* written;
        const char* reason;
    };
    const Row rows[] = {
        {0.4f, "0.4", "six digits carry it: the bytes older chunks have"},
        {2.0f, "2", "a whole number without a point"},
        {0.00001f, "1e-05", "the shorter notation, as before"},
        {0.333333f, "0.333333", "a factory value keeps its six digits"},
        {-0.1f, "-0.1", "a sign"},
        {0.123456789f, "0.12345679", "six digits would read back as another float"},
        {1.0f / 3.0f, "0.33333334", "nine digits where eight would not do"},
        {0.60847503f, "0.608475", "the float nearest six digits is written with them"},
        {std::nextafter(0.5f, 1.0f), "0.50000006", "one step above a short value"},
        {3.0518509e-05f * 20000.0f, "0.61037016", "a variation value of the editor's button"},
        {std::numeric_limits<float>::max(), "3.4028235e+38", "the largest float"},
        {std::numeric_limits<float>::denorm_min(), "1.4013e-45", "the smallest float"},
    };
    for (const Row& row : rows) {
        ProgramRecord p = kFactoryPrograms[0];
        p.programValues[0] = row.value;
        const std::string text = writeProgramChunk(p);
        // Offset 18 is where the first value starts in program 0's block, as its name is
        // unchanged. The cut stops before the line feed, so the reader below must also accept a
        // number that ends with the data.
        const std::string line = text.substr(18, text.find('\n', 18) - 18);
        EXPECT_EQ(line, row.written) << row.reason;
        float read = 0.0f;
        ChunkReader reader(line.c_str(), static_cast<int32_t>(line.size()));
        ASSERT_TRUE(reader.readValue(read)) << row.reason;
        // Comparing the bytes demands the very same float, with no tolerance, which is what makes
        // a reopened program equal to the saved one.
        EXPECT_EQ(std::memcmp(&read, &row.value, sizeof read), 0) << row.reason << ": " << line;
    }
}

TEST_F(BankFixture, BankThatTheWriterMadeReadsBackWhole)
{
    ProgramRecord edited[kProgramCount];
    std::memcpy(edited, kFactoryPrograms, sizeof edited);
    for (int i = 0; i < kProgramCount; ++i) {
        std::snprintf(edited[i].programName, sizeof edited[i].programName, "Edited %d", i);
        // As 97 is prime, the 24 values of one program all differ, and so do the 64 programs'
        // values at one index. A shifted value or swapped program therefore shows. Program 1,
        // value 2 gives 45 / 97, about 0.4639.
        for (int v = 0; v < kProgramValueCount; ++v)
            edited[i].programValues[v] = static_cast<float>((i * 31 + v * 7) % 97) / 97.0f;
    }
    const std::string text = writeBankChunk(edited, 17, true);
    const BankChunkResult result = read(text);
    EXPECT_EQ(result.programCount, 64);
    EXPECT_EQ(result.currentProgram, 17);
    EXPECT_TRUE(result.sendMode);
    for (int i = 0; i < kProgramCount; ++i) {
        EXPECT_STREQ(programs[i].programName, edited[i].programName);
        // The tolerance is relative to the value, so a value of 0, such as the first one of
        // program 0, must come back exactly.
        for (int v = 0; v < kProgramValueCount; ++v)
            EXPECT_NEAR(programs[i].programValues[v], edited[i].programValues[v], 5e-6f * edited[i].programValues[v])
                << i << "/" << v;
    }
}

TEST_F(BankFixture, OldestFormatHasNoFormatNumbersAndKeepsTheLastValue)
{
    // The first number, 64, is the count itself and 3 the current program. The blocks start at
    // once with the name and hold 23 values, so index 23 has no line and keeps what the array had.
    std::string text = "64\n3\n";
    for (int i = 0; i < kProgramCount; ++i)
        text += "Old " + std::to_string(i) + "\n" + values(23, "0.25");
    const BankChunkResult result = read(text);
    EXPECT_EQ(result.programCount, 64);
    EXPECT_EQ(result.currentProgram, 3);
    EXPECT_FALSE(result.sendMode);
    for (int i = 0; i < kProgramCount; ++i) {
        EXPECT_EQ(std::string(programs[i].programName), "Old " + std::to_string(i));
        EXPECT_EQ(programs[i].programValues[22], 0.25f);
        EXPECT_EQ(programs[i].programValues[23], kFactoryPrograms[i].programValues[23]) << i;
    }
}

TEST_F(BankFixture, FormatOneReadsItsCountAndClearsTheSendFlag)
{
    // The header is format 1, count 2 and current program 1, with no send flag line. The fourth
    // "1" already belongs to the first block as its format.
    const std::string text = "1\n2\n1\n1\nFirst\n" + values(24, "0.75") + "1\nSecond\n" + values(24, "0.125");
    const BankChunkResult result = read(text);
    EXPECT_EQ(result.programCount, 2);
    EXPECT_EQ(result.currentProgram, 1);
    EXPECT_FALSE(result.sendMode);
    EXPECT_STREQ(programs[0].programName, "First");
    EXPECT_EQ(programs[0].programValues[23], 0.75f);
    EXPECT_STREQ(programs[1].programName, "Second");
    EXPECT_EQ(programs[1].programValues[0], 0.125f);
    EXPECT_STREQ(programs[2].programName, kFactoryPrograms[2].programName);
}

TEST_F(BankFixture, FormatZeroReadsOnlyTheCurrentProgramNumber)
{
    // After format 0 comes 7 as the current program. The well-formed block behind it must not be
    // loaded, which the comparison of the whole array proves.
    const BankChunkResult result = read("0\n7\n1\nIgnored\n" + values(24, "0.5"));
    EXPECT_EQ(result.programCount, 0);
    EXPECT_EQ(result.currentProgram, 7);
    EXPECT_FALSE(result.sendMode);
    EXPECT_EQ(std::memcmp(programs, kFactoryPrograms, sizeof programs), 0);
}

TEST_F(BankFixture, BlockWithFormatZeroInsideANewerBankHasTwentyThreeValues)
{
    // The header's last 0 is the send flag and the next 0 is the block's own format. Reading 24
    // values there would take the "1" before Modern as a value and put the following block out of
    // step.
    const std::string text = "2\n2\n0\n0\n0\nLegacy\n" + values(23, "0.5") + "1\nModern\n" + values(24, "0.25");
    read(text);
    EXPECT_STREQ(programs[0].programName, "Legacy");
    EXPECT_EQ(programs[0].programValues[22], 0.5f);
    EXPECT_EQ(programs[0].programValues[23], kFactoryPrograms[0].programValues[23]);
    EXPECT_STREQ(programs[1].programName, "Modern");
    EXPECT_EQ(programs[1].programValues[23], 0.25f);
}

TEST_F(BankFixture, MoreThanSixtyFourDeclaredProgramsReadTheFirstSixtyFour)
{
    // The array has 64 slots, so the declared 100 must be capped. Two blocks more than fit are
    // supplied, so a reader that went on would find data to write past the end.
    std::string text = "2\n100\n70\n0\n";
    for (int i = 0; i < 66; ++i)
        text += "1\nP" + std::to_string(i) + "\n" + values(24, "0.5");
    const BankChunkResult result = read(text);
    EXPECT_EQ(result.programCount, 64);
    EXPECT_STREQ(programs[63].programName, "P63");
}

TEST_F(BankFixture, ChunkThatStopsEarlyLeavesTheRestUnchanged)
{
    // The second program's fifth value is cut off in the middle of its line.
    const std::string text = "2\n64\n0\n0\n1\nWhole\n" + values(24, "0.5") + "1\nCut\n" + values(4, "0.25") + "0.";
    const BankChunkResult result = read(text);
    // The count is the one the header declares, not the number of blocks found: only two are
    // present here, and the result is still 64.
    EXPECT_EQ(result.programCount, 64);
    EXPECT_STREQ(programs[0].programName, "Whole");
    EXPECT_STREQ(programs[1].programName, "Cut");
    EXPECT_EQ(programs[1].programValues[3], 0.25f);
    // Index 4 is the value that was cut and is left unchecked. Index 5 is the first one with no
    // text at all.
    EXPECT_EQ(programs[1].programValues[5], kFactoryPrograms[1].programValues[5]);
    EXPECT_EQ(std::memcmp(&programs[2], &kFactoryPrograms[2], sizeof(ProgramRecord) * 62), 0);
}

TEST_F(BankFixture, AFailedReadStopsEveryLaterRead)
{
    // Ten good values fill indexes 0 to 9 and the word falls on index 10. The second block is
    // intact on purpose: once a read has failed, the position is no longer reliable, so nothing
    // after it may load.
    const std::string text = "2\n64\n0\n0\n1\nFirst\n" + values(10, "0.5") + "oops\n" + values(13, "0.5") +
                             "1\nSecond\n" + values(24, "0.5");
    read(text);
    EXPECT_EQ(programs[0].programValues[9], 0.5f);
    EXPECT_EQ(programs[0].programValues[10], kFactoryPrograms[0].programValues[10]);
    EXPECT_STREQ(programs[1].programName, kFactoryPrograms[1].programName);
}

TEST_F(BankFixture, HeaderWithoutNumbersReadsNothingAndClearsTheSendFlag)
{
    // No format can be read, so the result falls back to zeros and a cleared flag, and no slot is
    // written.
    const BankChunkResult result = read("garbage");
    EXPECT_EQ(result.programCount, 0);
    EXPECT_EQ(result.currentProgram, 0);
    EXPECT_FALSE(result.sendMode);
    EXPECT_EQ(std::memcmp(programs, kFactoryPrograms, sizeof programs), 0);
}

TEST_F(BankFixture, NullOrEmptyDataIsAnEmptyChunk)
{
    // A null pointer must win over a positive size. In the next two calls the text is a readable
    // header declaring 64 programs, so a count of 0 shows that a zero or negative size stops the
    // read.
    EXPECT_EQ(readBankChunk(nullptr, 100, programs).programCount, 0);
    EXPECT_EQ(readBankChunk("2\n64\n", 0, programs).programCount, 0);
    EXPECT_EQ(readBankChunk("2\n64\n", -5, programs).programCount, 0);
    EXPECT_EQ(std::memcmp(programs, kFactoryPrograms, sizeof programs), 0);
}

TEST_F(BankFixture, ChunkEndsAtItsSizeWhenNoZeroByteComesFirst)
{
    // The last line, "0.5" with its line feed, is 4 characters long. Removing it leaves 23 values,
    // and the size passed excludes any zero byte, so the size alone marks the end.
    const std::string text = "2\n1\n0\n1\n1\nSized\n" + values(24, "0.5");
    // Without the last value's line the 24th value cannot be read.
    const std::string cut = text.substr(0, text.size() - 4);
    const BankChunkResult result = readBankChunk(cut.data(), static_cast<int32_t>(cut.size()), programs);
    EXPECT_TRUE(result.sendMode);
    EXPECT_STREQ(programs[0].programName, "Sized");
    EXPECT_EQ(programs[0].programValues[22], 0.5f);
    EXPECT_EQ(programs[0].programValues[23], kFactoryPrograms[0].programValues[23]);
}

TEST(ProgramBlockReader, NamesSkipBlankLinesAndAreCutToTwentyThreeCharacters)
{
    ProgramRecord p = kFactoryPrograms[0];
    const std::string text = "1\n\n\nA name far longer than twenty-three\n" + values(24, "0.5");
    ChunkReader reader(text.c_str(), static_cast<int32_t>(text.size()));
    readProgramBlock(reader, p, true);
    // The kept 23 characters end with the space after "than". The rest of the line must still be
    // consumed, or the first value would be read from the leftover name, and the checks below
    // would fail.
    EXPECT_STREQ(p.programName, "A name far longer than ");
    EXPECT_EQ(p.programValues[23], 0.5f);
    EXPECT_FALSE(reader.failed());
}

TEST(ProgramBlockReader, ValuesAreReadWithoutSkippingWhiteSpace)
{
    ProgramRecord p = kFactoryPrograms[0];
    // The blank before 0.25 makes that read fail, unlike the blank lines before a name, which are
    // skipped. Index 0 is already stored by then and index 1 keeps its old value.
    const std::string text = "1\nSpaced\n0.5\n 0.25\n" + values(22, "0.5");
    ChunkReader reader(text.c_str(), static_cast<int32_t>(text.size()));
    readProgramBlock(reader, p, true);
    EXPECT_EQ(p.programValues[0], 0.5f);
    EXPECT_EQ(p.programValues[1], kFactoryPrograms[0].programValues[1]);
    EXPECT_TRUE(reader.failed());
}

TEST(ProgramBlockReader, NonFiniteValuesAreReadPastAndKeepTheProgramsValues)
{
    ProgramRecord p = kFactoryPrograms[0];
    p.programValues[4] = std::numeric_limits<float>::quiet_NaN();
    p.programValues[5] = std::numeric_limits<float>::infinity();
    std::string text = writeProgramChunk(p);
    // A number too large for a float reads as infinite too.
    const std::string mix = "\n0.4\n";
    // The first match is value 0, written as 0.4. Its replacement has 61 digits before the point,
    // about 7.8e60, well above the largest float of about 3.4e38.
    text.replace(text.find(mix), mix.size(), "\n7" + std::string(60, '7') + ".5\n");
    // Starting from a different program means a kept value is program 1's, while a loaded one
    // comes from the edited program 0.
    ProgramRecord back = kFactoryPrograms[1];
    ChunkReader reader(text.c_str(), static_cast<int32_t>(text.size()));
    readProgramBlock(reader, back, true);
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(back.programValues[0], kFactoryPrograms[1].programValues[0]);
    EXPECT_EQ(back.programValues[4], kFactoryPrograms[1].programValues[4]);
    EXPECT_EQ(back.programValues[5], kFactoryPrograms[1].programValues[5]);
    EXPECT_EQ(back.programValues[6], p.programValues[6]) << "the values after a non-finite one still load";
    EXPECT_EQ(back.programValues[23], p.programValues[23]);
}

TEST(ProgramBlockReader, NumbersReadLikeTheCLocaleWrote)
{
    const struct {
        const char* text;
        // Too small and too large are treated differently: 1e-50 underflows to 0 and is stored,
        // while 1e50 and -1e50 overflow and leave the 0.7 set below. None of them counts as a
        // failed read.
        float expected;
    } cases[] = {{"+0.25", 0.25f}, {"1e-50", 0.0f}, {"-1e50", 0.7f}, {"1e50", 0.7f}, {"5e-05", 5e-05f}, {"1", 1.0f}};
    for (const auto& c : cases) {
        ProgramRecord p = kFactoryPrograms[0];
        std::string text = writeProgramChunk(p);
        text.replace(text.find("\n0.4\n"), 5, std::string("\n") + c.text + "\n");
        ProgramRecord back = kFactoryPrograms[0];
        back.programValues[0] = 0.7f;
        ChunkReader reader(text.c_str(), static_cast<int32_t>(text.size()));
        readProgramBlock(reader, back, true);
        EXPECT_FALSE(reader.failed()) << c.text;
        EXPECT_EQ(back.programValues[0], c.expected) << c.text;
        EXPECT_EQ(back.programValues[23], p.programValues[23]) << c.text;
    }
}

TEST(StateChunkWriter, ChunksDoNotFollowTheProcessLocale)
{
    // A host may set a locale with a decimal comma; chunks must read the same in every host.
    const char* chosen = useDecimalCommaLocale();
    if (!chosen)
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    char probe[16];
    // The probe is printed while the locale is active, to prove that the decimal comma was really
    // in force when the chunk was written and read.
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    const std::string text = writeProgramChunk(kFactoryPrograms[0]);
    ProgramRecord back = kFactoryPrograms[1];
    ChunkReader reader(text.c_str(), static_cast<int32_t>(text.size()));
    readProgramBlock(reader, back, true);
    // The locale belongs to the whole process, so it is reset before the checks, and later tests
    // do not inherit the comma.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_STREQ(probe, "0,5") << "the locale " << chosen << " should use a decimal comma";
    EXPECT_NE(text.find("\n0.565\n"), std::string::npos) << text;
    // The target began as program 1, so equal bytes mean that all 24 values were parsed with a
    // decimal point under the comma locale.
    EXPECT_EQ(std::memcmp(back.programValues, kFactoryPrograms[0].programValues, sizeof back.programValues), 0);
}
