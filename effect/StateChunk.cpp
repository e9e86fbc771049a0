#include "effect/StateChunk.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Foreign chunks may hold stray blank lines or run-on names; reading stops
// after this many characters of either.
constexpr int kMaxSkippedLineFeeds = 100;
constexpr int kMaxNameCharacters = 100;

// The format number 0 marks the oldest blocks, which lack the last value.
constexpr int32_t kOldestProgramFormat = 0;

// Values are written with at least this many significant digits, and with as many more as the
// float needs to read back unchanged, which is never more than kFloatRoundTripDigits.
constexpr int kValueDigits = 6;
constexpr int kFloatRoundTripDigits = std::numeric_limits<float>::max_digits10;
static_assert(kFloatRoundTripDigits == 9);

void appendLine(std::string& text, const char* line)
{
    text += line;
    text += '\n';
}

void appendInteger(std::string& text, int32_t value)
{
    char line[16];
    std::snprintf(line, sizeof line, "%d", static_cast<int>(value));
    appendLine(text, line);
}

// The shortest "%g" form, from six significant digits up, that reads back to the very same
// float: a reopened project must sound as it was saved, and a value that six digits already
// carry keeps the bytes older chunks have. Written as "%g" writes in the "C" locale: the chunk
// must not depend on the host process's locale, whose decimal comma would make a chunk saved
// in one host unreadable in another.
void appendValue(std::string& text, float value)
{
    char line[32];
    for (int digits = kValueDigits;; ++digits) {
        const auto written =
            std::to_chars(line, line + sizeof line - 1, static_cast<double>(value), std::chars_format::general, digits);
        *written.ptr = '\0';
        float readBack = 0.0f;
        const auto read = std::from_chars(line, written.ptr, readBack);
        // Nine digits carry every float, so the loop ends there at the latest.
        if (digits >= kFloatRoundTripDigits || (read.ec == std::errc() && readBack == value))
            break;
    }
    appendLine(text, line);
}

void appendProgramBlock(std::string& text, const ProgramRecord& program)
{
    appendInteger(text, kProgramFormat);
    char name[kProgramNameBytes];
    std::memcpy(name, program.programName, sizeof name);
    name[kProgramNameChars] = 0;
    appendLine(text, name);
    for (float value : program.programValues)
        appendValue(text, value);
}

} // namespace

std::string writeProgramChunk(const ProgramRecord& program)
{
    std::string text;
    appendProgramBlock(text, program);
    return text;
}

std::string writeBankChunk(const ProgramRecord (&programs)[kProgramCount], int32_t currentProgram, bool sendMode)
{
    std::string text;
    appendInteger(text, kBankFormat);
    appendInteger(text, kProgramCount);
    appendInteger(text, currentProgram);
    appendInteger(text, sendMode ? 1 : 0);
    for (const ProgramRecord& program : programs)
        appendProgramBlock(text, program);
    return text;
}

ChunkReader::ChunkReader(const void* data, int32_t size)
{
    // A host that hands no data has handed an empty chunk.
    if (data == nullptr || size <= 0)
        return;
    const char* bytes = static_cast<const char*>(data);
    const void* zero = std::memchr(bytes, 0, static_cast<size_t>(size));
    const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - bytes)
                                          : static_cast<size_t>(size);
    text.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        // A carriage return before a line feed is part of the line end: kept, it would become a
        // program's name and stop the values after it.
        if (bytes[i] == '\r' && i + 1 < length && bytes[i + 1] == '\n')
            continue;
        text += bytes[i];
    }
}

bool ChunkReader::fail()
{
    if (!hasFailed) {
        hasFailed = true;
        const size_t rest = text.find_first_not_of(" \t\n\v\f\r", position);
        stoppedOnContent = rest != std::string::npos;
    }
    return false;
}

bool ChunkReader::readCharacter(char& c)
{
    if (hasFailed || position >= text.size())
        return fail();
    c = text[position++];
    anyRead = true;
    return true;
}

bool ChunkReader::readInteger(int32_t& value)
{
    if (hasFailed)
        return false;
    const char* start = text.c_str() + position;
    char* end = nullptr;
    const long parsed = std::strtol(start, &end, 10);
    if (end == start)
        return fail();
    position += static_cast<size_t>(end - start);
    anyRead = true;
    value = static_cast<int32_t>(std::clamp<long>(parsed, INT32_MIN, INT32_MAX));
    return true;
}

bool ChunkReader::readValue(float& value)
{
    if (hasFailed || position >= text.size() || std::isspace(static_cast<unsigned char>(text[position])) != 0)
        return fail();
    // Read as the "C" locale reads it, whatever locale the host process has set.
    const char* start = text.c_str() + position;
    const char* last = text.c_str() + text.size();
    const char* digits = (*start == '+') ? start + 1 : start;
    float parsed = 0.0f;
    const auto read = std::from_chars(digits, last, parsed);
    if (read.ptr == digits)
        return fail();
    if (read.ec == std::errc::result_out_of_range) {
        // Too small for a float reads as zero; too large, as infinity (which is ignored below).
        const char* exponent = std::find_if(digits, read.ptr, [](char c) { return c == 'e' || c == 'E'; });
        const bool tiny = exponent != read.ptr && exponent + 1 != read.ptr && exponent[1] == '-';
        parsed = tiny ? 0.0f : std::numeric_limits<float>::infinity();
    }
    position += static_cast<size_t>(read.ptr - start);
    anyRead = true;
    if (position < text.size())
        ++position;
    // "nan", "inf" or a number too large for a float is read past but leaves the value as it
    // was: the rest of the chunk still loads, and no non-finite value enters a program.
    if (std::isfinite(parsed))
        value = parsed;
    return true;
}

bool ChunkReader::readName(char (&name)[kProgramNameBytes])
{
    char c = 0;
    for (int skipped = 0; skipped < kMaxSkippedLineFeeds; ++skipped) {
        if (!readCharacter(c))
            return false;
        if (c != '\n')
            break;
    }
    if (c == '\n')
        return fail();
    char taken[kMaxNameCharacters];
    int count = 0;
    taken[count++] = c;
    while (count < kMaxNameCharacters) {
        if (!readCharacter(c)) {
            // A name cut off by the end of the chunk is still a name; only
            // the values after it are lost.
            break;
        }
        if (c == '\n')
            break;
        taken[count++] = c;
    }
    std::memset(name, 0, sizeof name);
    std::memcpy(name, taken, static_cast<size_t>(std::min(count, kProgramNameChars)));
    // A carriage return that ends up last in a name would be read back as part of its line end.
    std::replace(name, name + kProgramNameChars, '\r', ' ');
    return true;
}

void readProgramBlock(ChunkReader& reader, ProgramRecord& program, bool formatLinePresent)
{
    int32_t format = kOldestProgramFormat;
    if (formatLinePresent)
        reader.readInteger(format);
    reader.readName(program.programName);
    const int valueCount = format != kOldestProgramFormat ? kProgramValueCount : kProgramValueCount - 1;
    for (int i = 0; i < valueCount; ++i)
        reader.readValue(program.programValues[i]);
}

BankChunkResult readBankChunk(const void* data, int32_t size, ProgramRecord (&programs)[kProgramCount])
{
    ChunkReader reader(data, size);
    int32_t format = 1;
    int32_t count = 0;
    reader.readInteger(format);
    if (format == kOldestBankMark) {
        format = 0;
        count = kProgramCount;
    } else if (format != 0) {
        reader.readInteger(count);
    }
    BankChunkResult result;
    reader.readInteger(result.currentProgram);
    int32_t sendFlag = 0;
    if (format >= 2)
        reader.readInteger(sendFlag);
    result.sendMode = sendFlag > 0;
    count = std::min(count, kProgramCount);
    for (int32_t i = 0; i < count; ++i)
        readProgramBlock(reader, programs[i], format != 0);
    result.programCount = std::max(count, 0);
    result.understood = reader.understood();
    return result;
}
