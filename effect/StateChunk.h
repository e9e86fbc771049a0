#pragma once

#include "effect/FactoryPrograms.h"

#include <cstdint>
#include <string>

// The state chunk the host keeps with its project: line-oriented text, one
// number or name a line, each line ended by a single line feed.
//
// A program block is its format number (always 1 when written), its name and
// its 24 values. A bank is 2, the number of programs, the current program
// number and the send flag, then the blocks of all programs. Older banks
// begin with 1 (no send flag), 64 (no program count, no format numbers, 23
// values a program) or 0 (a current program number and nothing else).

inline constexpr int32_t kProgramFormat = 1;
inline constexpr int32_t kBankFormat = 2;
// The oldest banks begin with their program count, always 64.
inline constexpr int32_t kOldestBankMark = 64;

std::string writeProgramChunk(const ProgramRecord& program);
std::string writeBankChunk(const ProgramRecord (&programs)[kProgramCount], int32_t currentProgram, bool sendMode);

// Reads formatted numbers and names from a chunk that ends at its first zero
// byte or after its size. The first read that fails makes every later read
// fail too, and a failed read leaves its target unchanged. Lines may end in
// CR-LF, as they do after a tool has converted a project file's line ends.
class ChunkReader {
public:
    ChunkReader(const void* data, int32_t size);

    bool readInteger(int32_t& value); // skips white space before the number
    bool readValue(float& value);     // a float right at the current place; skips the character after it
    bool readName(char (&name)[kProgramNameBytes]);

    bool failed() const { return hasFailed; }
    // A chunk that ends early is still understood up to its end; one whose
    // first number is missing, or that holds something other than what its
    // layout puts at a place, is not.
    bool understood() const { return anyRead && !stoppedOnContent; }

private:
    bool readCharacter(char& c);
    // Every failing read comes through here, so that a failure at the end of
    // the text (a cut chunk) is told from one at a character it could not read.
    bool fail();

    std::string text; // a private, zero-terminated copy for the standard number parsers
    size_t position = 0;
    bool hasFailed = false;
    bool anyRead = false;
    bool stoppedOnContent = false;
};

// Reads one program block into program: the format number line (when
// present), the name, then 24 values, or 23 for format 0 (the oldest blocks
// have no Full Quality In Export value, so the program keeps its own).
void readProgramBlock(ChunkReader& reader, ProgramRecord& program, bool formatLinePresent);

struct BankChunkResult {
    bool understood = false; // see ChunkReader::understood
    int32_t programCount = 0;
    int32_t currentProgram = 0;
    bool sendMode = false;
};

// Reads a bank into programs[0 .. programCount - 1]; the caller applies the
// send flag and selects currentProgram when it is below programCount.
BankChunkResult readBankChunk(const void* data, int32_t size, ProgramRecord (&programs)[kProgramCount]);
