/*
 * Carries out orvhost's commands, from listing an effect's properties to rendering audio through
 * it, and answers a process exit status for each. Render and save-chunk read the same option table
 * into RenderOptions, and configure then brings the opened effect to the requested state before
 * any audio or chunk is taken from it. Both render and demo run their audio through renderBlocks,
 * the first streaming from file to file, the second holding everything in memory. Checks that need
 * only the command line come before files are opened, and the output is opened only once the
 * effect is configured, so a refused command leaves an existing output alone.
 */
#include "tools/orvhost/Commands.h"

#include "tools/orvhost/AudioFile.h"
#include "tools/orvhost/CommandOptions.h"
#include "tools/orvhost/DemoPhrase.h"
#include "tools/orvhost/OutputFile.h"
#include "tools/orvhost/PluginHost.h"
#include "tools/orvhost/ProgramAnalysis.h"
#include "tools/orvhost/Progress.h"
#include "tools/orvhost/ResponseMeasures.h"
#include "tools/orvhost/Validator.h"

#include "SonavillaVersion.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <cstring>
#include <sndfile.h>

namespace {

// The rates the hosted reverb creates its engine at; outside them it would pass its input
// through unchanged, so orvhost refuses to render rather than write a copy of the input.
constexpr int kLowestRate = 8000;
constexpr int kHighestRate = 768000;

// As an amplitude this is 10^(-90/20); a frame is quiet when its loudest output lies below it.
constexpr double kAutoTailThreshold = 3.1622776e-5; // -90 dBFS
// At 44100 Hz this is a run of 4410 quiet frames in a row.
constexpr double kAutoTailQuietSeconds = 0.1;
constexpr double kAutoTailLimitSeconds = 60.0;
// A pre-delay of up to half a second keeps the output quiet before the tail arrives, so the
// automatic tail never ends sooner than this after the input.
constexpr double kAutoTailMinimumSeconds = 1.0;

// The exit statuses: done, a failure while working, a usage error (the command line itself).
constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;
// Keep this apart from a working failure: configure answers one or the other, and its callers pick
// usageError or fail by it.
constexpr int kExitUsage = 2;

// Answers the status as well as printing, so a command can leave with "return fail(...)".
int fail(const std::string& message)
{
    std::fprintf(stderr, "orvhost: %s\n", message.c_str());
    return kExitFailure;
}

int usageError(const std::string& message)
{
    std::fprintf(stderr, "orvhost: %s\n", message.c_str());
    return kExitUsage;
}

// Notes and warnings go to stderr because the rendered audio itself may be going to the standard
// output.
void say(const std::string& message)
{
    std::fprintf(stderr, "orvhost: %s\n", message.c_str());
}

// Strips spaces only, not tabs. For a text of nothing but spaces the first search finds no
// position and erases everything; the second then yields npos + 1, which wraps to 0 and is
// harmless on the empty string.
std::string trimmed(std::string text)
{
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// What the command line asked for, filled through the rows of renderOptionTable. The defaults are
// what a command without options gets, and an empty optional means that the option was not given.
struct RenderOptions {
    std::optional<std::string> program;
    // Name and text pairs in the order typed; configure applies them in that order, so a repeated
    // name is set again by the later one.
    std::vector<std::pair<std::string, std::string>> settings;
    std::optional<std::string> chunkPath;
    std::optional<int> rate;
    int blockFrames = 512;
    bool surround = false;
    // A reverb's tail is part of the render; --tail 0 cuts it at the input's end.
    bool autoTail = true;
    // Read only while autoTail is false; the --tail check sets the two together.
    double tailSeconds = 0.0;
    bool quiet = false;
    bool failOnClip = false;
    bool strict = false;
    // Required when the input has more than two channels, and without effect on a mono or stereo
    // one.
    std::optional<std::string> downmix;
    std::optional<std::string> format;
    std::optional<std::string> bits;
};

// The whole file; false with errno saying why (a folder reads as EISDIR).
bool readFile(const std::string& path, std::vector<char>& bytes)
{
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    char buffer[65536];
    bytes.clear();
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        bytes.insert(bytes.end(), buffer, buffer + got);
    const bool failed = std::ferror(in) != 0;
    // fclose may change errno, so the reason for a failed read is kept across it for the caller's
    // message.
    const int reason = errno;
    std::fclose(in);
    errno = reason;
    return !failed;
}

// A program chunk starts with its format number 1 and a name; a bank of format 1 continues
// with a number of programs instead.
bool looksLikeBank(const std::vector<char>& chunk)
{
    // Only the text before the first zero byte is looked at, so a chunk with or without its
    // terminator is judged alike.
    std::string text(chunk.begin(), std::find(chunk.begin(), chunk.end(), '\0'));
    // A chunk whose line ends were converted to CR-LF is the same chunk.
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    const auto firstEnd = text.find('\n');
    const std::string first = text.substr(0, firstEnd);
    // Anything but format 1 goes to the effect as a bank; only format 1 needs its second line to
    // tell the two kinds apart.
    if (first != "1")
        return true;
    if (firstEnd == std::string::npos)
        return false;
    const std::string second = text.substr(firstEnd + 1, text.find('\n', firstEnd + 1) - firstEnd - 1);
    // "1" followed by "64" reads as a bank of 64 programs, "1" followed by "Room Metal" as a
    // program of that name. An empty second line counts as a program's.
    return !second.empty() &&
           std::all_of(second.begin(), second.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Lines of a chunk's text: CR-LF read as LF, a last line without its line feed counted.
std::vector<std::string> chunkLines(const std::vector<char>& chunk)
{
    std::string text(chunk.begin(), std::find(chunk.begin(), chunk.end(), '\0'));
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    std::vector<std::string> lines;
    // Stepping past each line feed means that "1\nabc" and "1\nabc\n" both give two lines, so a
    // missing final line feed does not make a file look cut short in configure.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Why the effect could not read a chunk file, as far as its bytes tell.
std::string unreadableChunkReason(const std::vector<char>& chunk)
{
    if (chunk.empty())
        return "it is empty";
    // Line ends and tabs are the only control characters a text chunk may hold here. Bytes from
    // 0x80 up pass, so accented names do not count as binary data.
    const bool binary = std::any_of(chunk.begin(), chunk.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == 0 || (u < 0x20 && c != '\n' && c != '\r' && c != '\t');
    });
    if (binary)
        return "it holds binary data, not the text of a state chunk";
    return "the effect understands it neither as a program nor as a bank";
}

// Applies chunk, program and typed settings in that order; the exit status of the first that
// fails, with its message in error, or kExitDone.
int configure(PluginHost& host, const RenderOptions& options, std::string& error)
{
    // The chunk comes first because it replaces state that a program choice or a typed setting
    // should be able to override. Each later step works on what the earlier ones left in the
    // effect.
    if (options.chunkPath) {
        std::vector<char> chunk;
        if (!readFile(*options.chunkPath, chunk)) {
            error = "cannot read chunk file " + *options.chunkPath + ": " + std::strerror(errno);
            return kExitFailure;
        }
        const bool bank = looksLikeBank(chunk);
        if (!host.loadChunk(chunk, bank)) {
            error = "the effect cannot read the chunk file " + *options.chunkPath + ": " + unreadableChunkReason(chunk);
            return kExitFailure;
        }
        // A chunk cut short is read up to its end, the rest keeping what the effect held. The
        // effect's own chunk of what it now holds tells: of the format the file names (its
        // first line), it has as many lines as the file should have.
        std::vector<char> own = host.saveChunk(bank);
        // The effect's chunk was taken before any program or setting is applied, so it still
        // mirrors what the file produced. Line counts are compared only when both first lines
        // agree, since another format may have another length. A file of 20 lines against the
        // effect's 30 gives the warning; one with more lines than the effect's gives none.
        const auto ownLines = chunkLines(own);
        const auto fileLines = chunkLines(chunk);
        if (!ownLines.empty() && !fileLines.empty() && ownLines[0] == fileLines[0] &&
            fileLines.size() < ownLines.size()) {
            const std::string message = "the chunk file " + *options.chunkPath + " ends after " +
                                        std::to_string(fileLines.size()) + " of the " +
                                        std::to_string(ownLines.size()) + " lines of its format; the rest " +
                                        "keeps the effect's own values";
            // With --strict a short chunk ends the command; otherwise it is only reported, even
            // under --quiet, and the effect goes on with the mixed state.
            if (options.strict) {
                error = message + " (--strict)";
                return kExitFailure;
            }
            say("warning: " + message);
        }
    }
    // The lookup runs after the chunk is loaded, so it searches the programs as the effect holds
    // them by then.
    if (options.program) {
        const int index = host.findProgram(*options.program);
        if (index < 0) {
            error = "unknown program: " + *options.program;
            return kExitUsage;
        }
        host.selectProgram(index);
    }
    // A snapshot taken between program and typed settings, so that the comparison below shows just
    // what the settings changed. The texts are stored too, because the effect can show only its
    // present values.
    std::vector<float> programValues;
    std::vector<std::string> programTexts;
    for (int i = 0; i < host.parameterCount(); ++i) {
        programValues.push_back(host.parameterValue(i));
        programTexts.push_back(trimmed(host.parameterText(i)));
    }
    for (const auto& [name, text] : options.settings) {
        const int index = host.findParameter(name);
        if (index < 0) {
            error = "unknown parameter: " + name;
            return kExitUsage;
        }
        // The effect does the parsing, so which texts are good depends on the parameter; a refusal
        // is treated as a mistake on the command line.
        if (!host.setParameterFromText(index, text)) {
            error = "the effect does not understand \"" + text + "\" for " + host.parameterTitle(index);
            return kExitUsage;
        }
    }
    // What the effect made of the typed values, as it shows them, beside the program's.
    if (!options.quiet) {
        // Goes through all parameters and not just the typed ones, so a setting that moves a
        // second parameter shows both. A setting equal to the program's value prints nothing.
        for (int i = 0; i < host.parameterCount(); ++i) {
            if (host.parameterValue(i) == programValues[static_cast<std::size_t>(i)])
                continue;
            const std::string unit = trimmed(host.parameterUnit(i));
            const std::string suffix = unit.empty() ? "" : " " + unit;
            say(host.parameterTitle(i) + " = " + trimmed(host.parameterText(i)) + suffix +
                " (the program: " + programTexts[static_cast<std::size_t>(i)] + suffix + ")");
        }
    }
    // Asked for before renderBlocks starts the effect, since that function sizes its output
    // buffers from the active output count.
    if (options.surround && !host.requestSurround()) {
        error = "the effect does not take four outputs";
        return kExitFailure;
    }
    return kExitDone;
}

// Runs the effect over inputFrames frames that pull(position, frames, left, right) supplies and
// hands each processed block to push(outputs, frames), then over the tail the options ask for.
template <class Pull, class Push>
void renderBlocks(PluginHost& host, int sampleRate, std::size_t inputFrames, const RenderOptions& options,
                  const std::string& label, Pull pull, Push push)
{
    const int block = options.blockFrames;
    host.start(static_cast<float>(sampleRate), block);
    // Read after start, and used for the buffers and for the loudness scan alike; push receives
    // this many channel pointers.
    const int outputs = host.activeOutputs();

    // Sized once for the largest call. The pointer arrays below refer into these vectors, so none
    // of them may be resized during the loop.
    std::vector<float> left(block), right(block);
    std::vector<std::vector<float>> out(outputs, std::vector<float>(block));
    std::vector<float*> outPointers(outputs);
    for (int c = 0; c < outputs; ++c)
        outPointers[c] = out[c].data();
    const float* inPointers[2] = {left.data(), right.data()};

    const auto fixedTail = static_cast<std::size_t>(options.tailSeconds * sampleRate);
    // The position at which rendering stops at the latest. For 2 s of input at 44100 Hz an
    // automatic tail may run to 88200 + 2646000 = 2734200 frames, while --tail 0 stops at 88200.
    // Empty input with no tail makes the loop run zero times.
    const auto limit = options.autoTail ? inputFrames + static_cast<std::size_t>(kAutoTailLimitSeconds * sampleRate)
                                        : inputFrames + fixedTail;
    const auto quietNeeded = static_cast<std::size_t>(kAutoTailQuietSeconds * sampleRate);
    std::size_t quietFrames = 0;
    Progress progress(label);
    for (std::size_t position = 0; position < limit;) {
        // The last call may be shorter than a block, so that the render never passes the limit.
        const int frames = static_cast<int>(std::min<std::size_t>(block, limit - position));
        // How many frames of this call still come from the input. With 700 input frames and blocks
        // of 512, the second call has 188 frames of input and the remainder is silence.
        const int inside =
            position < inputFrames ? static_cast<int>(std::min<std::size_t>(frames, inputFrames - position)) : 0;
        if (inside > 0)
            pull(position, inside, left.data(), right.data());
        // The buffers are reused, so without this the effect would hear the previous block again
        // after the input's end.
        std::fill(left.begin() + inside, left.begin() + frames, 0.0f);
        std::fill(right.begin() + inside, right.begin() + frames, 0.0f);
        host.process(inPointers, outPointers.data(), frames);
        // An automatic tail ends at the frame where it has been quiet long enough, whatever the
        // block size: the quiet run is counted frame by frame from the start.
        int keep = frames;
        bool ended = false;
        if (options.autoTail) {
            const auto minimum = inputFrames + static_cast<std::size_t>(kAutoTailMinimumSeconds * sampleRate);
            for (int i = 0; i < frames && !ended; ++i) {
                float loudest = 0.0f;
                for (int c = 0; c < outputs; ++c)
                    loudest = std::max(loudest, std::fabs(out[c][i]));
                // One louder frame on any output restarts the count. The count lives outside the
                // block loop, so a quiet run may span several blocks.
                quietFrames = loudest < kAutoTailThreshold ? quietFrames + 1 : 0;
                // Both conditions must hold at the same frame. The + 1 turns the frame's index
                // into the number of frames rendered: with 2 s of input at 44100 Hz the earliest
                // end is after 132300 frames. Quiet frames inside the input count as well, so a
                // long silent ending can stop the render right at that minimum.
                if (quietFrames >= quietNeeded && position + static_cast<std::size_t>(i) + 1 >= minimum) {
                    keep = i + 1;
                    ended = true;
                }
            }
        }
        // The effect has processed the whole block, but only the frames up to the tail's end are
        // handed on. This makes the output's length independent of the block size.
        push(outPointers.data(), keep);
        position += static_cast<std::size_t>(keep);
        if (ended)
            break;
        // The tail counts: an automatic one against its longest, so the count never passes 100 %.
        if (!options.quiet)
            progress.update(position, limit);
    }
    if (!options.quiet)
        progress.finish();
    // Ends the processing begun by start above; the callers still ask for the active output count
    // after this.
    host.stop();
}

// The in-memory form of a render, used by demo. The input needs at least one channel; its sample
// rate and format pass to the result, whose length includes the tail.
AudioData render(PluginHost& host, const AudioData& input, const RenderOptions& options, const std::string& label)
{
    AudioData output;
    output.sampleRate = input.sampleRate;
    output.format = input.format;
    const std::size_t inputFrames = input.frames();
    // A mono file feeds both inputs.
    const auto& inLeft = input.channels[0];
    // Channel 0 again for a mono input, channel 1 otherwise; further channels are not read.
    const auto& inRight = input.channels[std::min<std::size_t>(1, input.channels.size() - 1)];
    renderBlocks(
        host, input.sampleRate, inputFrames, options, label,
        [&](std::size_t position, int frames, float* left, float* right) {
            std::copy_n(inLeft.begin() + static_cast<std::ptrdiff_t>(position), frames, left);
            std::copy_n(inRight.begin() + static_cast<std::ptrdiff_t>(position), frames, right);
        },
        [&](float* const* out, int frames) {
            // The channel count is read at the first block, when renderBlocks has already started
            // the effect.
            if (output.channels.empty())
                output.channels.assign(host.activeOutputs(), {});
            for (std::size_t c = 0; c < output.channels.size(); ++c)
                output.channels[c].insert(output.channels[c].end(), out[c], out[c] + frames);
        });
    // With an empty input and no tail no block arrives, yet the result still gets its channels,
    // each of zero length.
    if (output.channels.empty())
        output.channels.assign(host.activeOutputs(), {});
    return output;
}

// The options render takes, and save-chunk too: each row's value goes into options.
std::vector<OptionRow> renderOptionTable(RenderOptions& options)
{
    // Splits at the first equals sign, so "A=b=c" sets A to "b=c". An empty name is refused, while
    // an empty text is left to the effect to judge. This check and the rows below hold references
    // and pointers into options, which must therefore outlive the table and stay where it is.
    const OptionCheck setting = [&options](const std::string& text) {
        const auto equals = text.find('=');
        if (equals == std::string::npos || equals == 0)
            return false;
        options.settings.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        return true;
    };
    const OptionCheck tail = [&options](const std::string& text) {
        if (text == "auto") {
            options.autoTail = true;
            return true;
        }
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        // Written as a negated range test so that "nan", which fails both comparisons, is refused
        // too.
        if (end == text.c_str() || *end != '\0' || !(seconds >= 0.0 && seconds <= 3600.0))
            return false;
        // The length and the switch to a fixed tail change together, and only after the text has
        // passed, so a refused value leaves the automatic tail in force.
        options.tailSeconds = seconds;
        options.autoTail = false;
        return true;
    };
    const OptionCheck downmix = [&options](const std::string& text) {
        if (text != "first-two" && text != "average")
            return false;
        options.downmix = text;
        return true;
    };
    return {
        {"--program", OptionArgument::Text, &options.program, "a program name or number"},
        {"--set", OptionArgument::Texts, setting, "NAME=TEXT"},
        {"--chunk", OptionArgument::Text, &options.chunkPath, "a chunk file"},
        {"--rate", OptionArgument::Whole, &options.rate, "a rate from 8000 to 768000 Hz", kLowestRate, kHighestRate},
        {"--block", OptionArgument::Whole, &options.blockFrames, "a frame count from 1 to 65536", 1, 65536},
        {"--surround", OptionArgument::None, &options.surround, "nothing"},
        {"--quiet", OptionArgument::None, &options.quiet, "nothing"},
        {"--fail-on-clip", OptionArgument::None, &options.failOnClip, "nothing"},
        {"--tail", OptionArgument::Text, tail, "seconds (0 to 3600) or auto"},
        {"--strict", OptionArgument::None, &options.strict, "nothing"},
        {"--downmix", OptionArgument::Text, downmix, "first-two or average"},
        {"--format", OptionArgument::Text, &options.format, "a format name"},
        {"--bits", OptionArgument::Text, &options.bits, "16, 24, 32 or float"},
    };
}

// The names info asks the effect about. They are handed over as they stand, so the spelling
// matters; the longest sets the width of the printed column.
const char* const kCapabilities[] = {"receiveOrvEvents",
                                     "receiveOrvMidiEvent",
                                     "receiveOrvTimeInfo",
                                     "plugAsChannelInsert",
                                     "plugAsSend",
                                     "mixDryWet",
                                     "1in2out",
                                     "2in2out",
                                     "2in4out"};

} // namespace

namespace {

struct CommandUsage {
    const char* command;
    const char* text;
};

// printHelp finds a command here by its exact name, and printAllUsage prints the entries in this
// order. Every text ends in a line feed, which printIndented relies on only to split lines, not to
// finish the last.
const CommandUsage kUsages[] = {
    {"info", "orvhost info LIB   (names, version, category, capabilities, parameters, programs)\n"},
    {"parameters", "orvhost parameters LIB   (a Markdown table of the parameters across their range)\n"},
    {"render", "orvhost render LIB IN OUT [--program NAME|INDEX] [--set NAME=TEXT ...] [--chunk FILE]\n"
               "        [--rate HZ] [--block N] [--surround] [--tail SECONDS|auto] [--quiet] [--fail-on-clip]\n"
               "        [--strict] [--downmix first-two|average] [--format NAME] [--bits 16|24|32|float]\n"
               "    IN or OUT may be - for the standard input or output (a WAV unless --format says otherwise)\n"},
    {"save-chunk", "orvhost save-chunk LIB OUT [--bank] [--program NAME|INDEX] [--set NAME=TEXT ...] [--chunk FILE]\n"},
    {"validate",
     "orvhost validate LIB [--seconds N] [--seed S] [--steps N]\n"
     "orvhost validate LIB --automation [--full] [--verbose] [--budget] [--timing-seconds N]\n"
     "orvhost validate LIB --automation --sound [--verbose]   (gaps, nudges, program changes and Time drops)\n"},
    {"analyze", "orvhost analyze LIB [--program NAME|INDEX ...] [--out DIR] [--plots all|category|none] [--quick]\n"
                "    (program decays and character, a Markdown page and plots)\n"},
    {"demo", "orvhost demo [LIB] [--out DIR]\n"},
};

const char kExitStatuses[] = "exit status: 0 done, 1 a failure while working, 2 a usage error\n";

// Each line of text with the prefix before it.
void printIndented(std::FILE* to, const char* prefix, const std::string& text)
{
    // A final line feed does not produce an extra line holding just the prefix.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::fprintf(to, "%s%s\n", prefix, text.substr(start, end - start).c_str());
        start = end + 1;
    }
}

// The caller picks the stream: stderr when the command line was wrong, stdout when help was asked
// for and may be piped on.
void printAllUsage(std::FILE* to)
{
    std::fprintf(to, "usage:\n");
    for (const CommandUsage& usage : kUsages)
        printIndented(to, "  ", usage.text);
    std::fprintf(to, "  orvhost --help | COMMAND --help | --version\n%s", kExitStatuses);
}

} // namespace

int printUsage()
{
    printAllUsage(stderr);
    return kExitUsage;
}

// An empty or unknown command name matches no entry and gets the full usage, still with the status
// for success.
int printHelp(const std::string& command)
{
    for (const CommandUsage& usage : kUsages)
        if (command == usage.command) {
            std::printf("usage:\n");
            printIndented(stdout, "  ", usage.text);
            std::printf("%s", kExitStatuses);
            return kExitDone;
        }
    printAllUsage(stdout);
    return kExitDone;
}

int printVersion()
{
    std::printf("orvhost %s\n", SONAVILLA_VERSION);
    return kExitDone;
}

// Opens the effect and prints its properties without starting it or changing a setting, so the
// parameter values shown are those it has when freshly opened.
int runInfo(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return usageError("info takes LIB; see orvhost info --help");
    PluginHost host;
    if (!host.open(args[0]))
        return fail(host.error());
    std::printf("effect:   %s\n", host.effectName().c_str());
    std::printf("product:  %s\n", host.productName().c_str());
    std::printf("vendor:   %s\n", host.vendorName().c_str());
    std::printf("version:  %d\n", host.vendorVersion());
    const int32_t category = host.category();
    std::printf("category: %d%s\n", category, category == 6 ? " (reverb)" : "");
    const EffectRecord* record = host.record();
    const auto id = static_cast<uint32_t>(record->effectId);
    // The identifier packs four characters with the first in the highest byte: 0x41424344 prints
    // as ABCD. The unsigned copy keeps the shifts free of sign extension.
    std::printf("id:       %c%c%c%c\n", static_cast<char>(id >> 24), static_cast<char>(id >> 16),
                static_cast<char>(id >> 8), static_cast<char>(id));
    std::printf("channels: %d in, %d out\n", record->inputCount, record->outputCount);
    std::string flags;
    const struct {
        int32_t bit;
        const char* meaning;
    } flagNames[] = {{kFlagHasEditor, "has an editor"},
                     {kFlagBit4, "overwrites its outputs"},
                     {kFlagBit5, "keeps its state as chunks"}};
    // Starts with all the bits and loses each one that has a name, so what remains is printed as a
    // number instead of being dropped. A bit added to the table above leaves this remainder by
    // itself.
    int32_t unnamed = record->flagBits;
    for (const auto& flag : flagNames)
        if (record->flagBits & flag.bit) {
            flags += (flags.empty() ? "" : ", ") + std::string(flag.meaning);
            unnamed &= ~flag.bit;
        }
    if (unnamed != 0)
        flags += (flags.empty() ? "other bits " : ", other bits ") + std::to_string(unnamed);
    std::printf("flags:    %d (%s)\n", record->flagBits, flags.empty() ? "none" : flags.c_str());
    std::printf("capabilities (1 yes, -1 no, 0 does not say):\n");
    for (const char* capability : kCapabilities) {
        const int32_t answer = host.capability(capability);
        // Only the sign decides the word, while the effect's exact answer is printed beside it.
        std::printf("  %-22s %d %s\n", capability, answer, answer > 0 ? "yes" : answer < 0 ? "no" : "does not say");
    }
    std::printf("parameters:\n");
    for (int i = 0; i < host.parameterCount(); ++i)
        std::printf("  %2d %-24s %s %s\n", i, host.parameterTitle(i).c_str(), host.parameterText(i).c_str(),
                    host.parameterUnit(i).c_str());
    std::printf("programs:\n");
    for (int i = 0; i < host.programCount(); ++i)
        std::printf("  %2d %s\n", i, host.programName(i).c_str());
    return 0;
}

int runParameters(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return usageError("parameters takes LIB; see orvhost parameters --help");
    PluginHost host;
    if (!host.open(args[0]))
        return fail(host.error());
    // Each parameter as the host shows it across its range: the effect's own texts at five
    // normalised values, and its value in the first program.
    const float points[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    std::printf("| # | Title | 0.0 | 0.25 | 0.5 | 0.75 | 1.0 | Default Program |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    // Selected before any value is read, because the last column shows the first program's
    // settings and not whatever the effect opened with.
    host.selectProgram(0);
    for (int i = 0; i < host.parameterCount(); ++i) {
        const float initial = host.parameterValue(i);
        // Sets the parameter for real and reads back its text, since the effect formats only the
        // value it holds. The unit is read after the change as well, so one that varies with the
        // value comes out right.
        auto shown = [&](float value) {
            host.setParameterValue(i, value);
            std::string text = host.parameterText(i);
            const std::string unit = host.parameterUnit(i);
            text.erase(0, text.find_first_not_of(' '));
            text.erase(text.find_last_not_of(' ') + 1);
            std::string label = unit;
            label.erase(0, label.find_first_not_of(' '));
            return label.empty() ? text : text + " " + label;
        };
        std::printf("| %d | %s |", i, host.parameterTitle(i).c_str());
        for (float point : points)
            std::printf(" %s |", shown(point).c_str());
        std::printf(" %s (%g) |\n", shown(initial).c_str(), static_cast<double>(initial));
        // Puts the program's value back before the next row, so a text that depends on another
        // parameter is shown against the program's settings.
        host.setParameterValue(i, initial);
    }
    return 0;
}

int runRender(const std::vector<std::string>& args)
{
    RenderOptions options;
    std::string error;
    // The table is a temporary, but its rows point into options, so the values stay there after
    // parsing.
    const auto parsed = parseOptions(args, renderOptionTable(options), error);
    if (!parsed)
        return usageError(error);
    const std::vector<std::string>& positional = *parsed;
    if (positional.size() != 3)
        return usageError("render takes LIB IN OUT; see orvhost render --help");
    const std::string& inPath = positional[1];
    const std::string& outPath = positional[2];
    // Used in messages only, so that they do not speak of a file called "-".
    const std::string inName = inPath == "-" ? "the standard input" : inPath;
    // Never over an input: compared as files, so another name, a hard link or a symbolic link
    // to the same file is refused too.
    std::vector<std::string> inputs = {positional[0]};
    // A standard stream has no path to compare, so "-" is left out on the input side here and
    // skips the whole check on the output side below. The effect library is always in the list,
    // which keeps a render from replacing it.
    if (inPath != "-")
        inputs.push_back(inPath);
    if (options.chunkPath)
        inputs.push_back(*options.chunkPath);
    if (outPath != "-") {
        if (const std::string shared = inputSharedByOutput(outPath, inputs); !shared.empty())
            return fail("the output " + outPath + " is the input " + shared + "; nothing was written");
    }
    // The output's format from its name or --format, refused before anything is read.
    const int outputChannels = options.surround ? 4 : 2;
    // A first pass that catches a bad --format or --bits early. The input is not open yet, so
    // 16-bit PCM takes the place of its format and the channel count comes from --surround; the
    // result is dropped and the choice made again once both are known.
    if (const auto check = chooseOutputFormat(outPath, options.format, options.bits, SF_FORMAT_PCM_16, outputChannels);
        !check.error.empty())
        return usageError(check.error);
    // Streamed block by block, as a host exporting a file would: the whole-process cost of a
    // render is then the effect's and little else.
    AudioFileReader reader;
    if (!reader.open(inPath, error))
        return fail(error);
    // --rate states what the input is expected to be; it converts nothing and merely refuses a
    // file at another rate.
    if (options.rate && *options.rate != reader.sampleRate())
        return fail("the input is at " + std::to_string(reader.sampleRate()) + " Hz; orvhost does not resample");
    if (reader.sampleRate() < kLowestRate || reader.sampleRate() > kHighestRate)
        return fail(inName + " is at " + std::to_string(reader.sampleRate()) + " Hz; the effect works from " +
                    std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) +
                    " Hz and would pass it through unchanged; nothing was rendered");
    if (!reader.truncation().empty()) {
        const std::string message = inName + " is cut short: its header promises more audio than it holds (\"" +
                                    reader.truncation() + "\")";
        // Checked before the effect is loaded and the output opened, which is what makes the
        // message true.
        if (options.strict)
            return fail(message + "; with --strict nothing was rendered");
        say("warning: " + message);
    }
    const int channelsIn = reader.channels();
    // Only inputs of three channels or more need the choice, because dropping or mixing channels
    // silently would change the sound.
    if (channelsIn > 2 && !options.downmix)
        return fail(inName + " has " + std::to_string(channelsIn) +
                    " channels and the effect takes two: say how with --downmix first-two or --downmix average");
    const bool average = channelsIn > 2 && options.downmix == "average";
    if (!options.quiet) {
        if (channelsIn == 1)
            say(inName + " is mono: it feeds both inputs and the output is stereo");
        else if (channelsIn > 2)
            say(average
                    ? "the " + std::to_string(channelsIn) + " channels of " + inName + " are averaged into both inputs"
                    : "the first two of the " + std::to_string(channelsIn) + " channels of " + inName +
                          " are rendered, the others left out");
    }
    PluginHost host;
    if (!host.open(positional[0]))
        return fail(host.error());
    // The status tells a wrong option value from an effect or file that failed, and the two leave
    // with different exit codes.
    if (const int status = configure(host, options, error); status != kExitDone)
        return status == kExitUsage ? usageError(error) : fail(error);
    // Now with the input's real format and the number of outputs the effect has after configure.
    // Problems that depend on these can appear only at this point, still before the output is
    // opened.
    const auto chosen =
        chooseOutputFormat(outPath, options.format, options.bits, reader.format(), host.activeOutputs());
    if (!chosen.error.empty())
        return usageError(chosen.error);
    if (!chosen.note.empty() && !options.quiet)
        say(chosen.note);
    AudioFileWriter writer;
    if (!writer.open(outPath, reader.sampleRate(), host.activeOutputs(), chosen.format, error, reader.strings()))
        return fail(error);
    // One buffer per channel of the file, each a block long. renderBlocks never asks pull for more
    // than a block, so a read always fits.
    std::vector<std::vector<float>> inputChannels(static_cast<std::size_t>(channelsIn),
                                                  std::vector<float>(static_cast<std::size_t>(options.blockFrames)));
    std::vector<float*> inputPointers;
    for (auto& channel : inputChannels)
        inputPointers.push_back(channel.data());
    // Stays false after the first failed write. The push function calls write before it looks at
    // this flag, so the order of its operands decides that later blocks are still handed to the
    // writer.
    bool complete = true;
    renderBlocks(
        host, reader.sampleRate(), reader.frames(), options, "render",
        [&](std::size_t, int frames, float* left, float* right) {
            // May be fewer than the frames asked for; only this many are copied or averaged, and
            // the rest of the call is filled below. The position is ignored because the reader
            // moves forward by itself.
            const int got = reader.read(inputPointers.data(), frames);
            if (average) {
                // Divides by the channel count so that the mix cannot grow louder than the loudest
                // channel: samples 0.9, 0.3 and 0.0 give 0.4 on both inputs.
                const float scale = 1.0f / static_cast<float>(channelsIn);
                for (int f = 0; f < got; ++f) {
                    float sum = 0.0f;
                    for (int c = 0; c < channelsIn; ++c)
                        sum += inputPointers[static_cast<std::size_t>(c)][f];
                    left[f] = right[f] = sum * scale;
                }
            } else {
                // A mono file feeds both inputs; beyond two, the first two are taken.
                std::copy_n(inputPointers[0], got, left);
                std::copy_n(inputPointers[std::min<std::size_t>(1, inputPointers.size() - 1)], got, right);
            }
            // A file shorter than it claimed ends in silence.
            std::fill(left + got, left + frames, 0.0f);
            std::fill(right + got, right + frames, 0.0f);
        },
        [&](float* const* out, int frames) { complete = writer.write(out, frames) && complete; });
    // Fetched before the writer is discarded or closed, since both the refusal and the closing
    // note need it.
    const std::string clipReport = writer.clipReport();
    if (!complete) {
        writer.discard();
        return fail("could not write all of " + outPath + "; the old file is as it was");
    }
    // Clipping is known only after the last block, so the refusal comes here, while the output can
    // still be discarded instead of closed.
    if (!clipReport.empty() && options.failOnClip) {
        writer.discard();
        return fail(clipReport + "; with --fail-on-clip nothing was written");
    }
    // Closing can fail too, so the render counts as done only after it; the clip note follows and
    // is printed even under --quiet.
    if (!writer.close(error))
        return fail(error);
    if (!clipReport.empty())
        say(clipReport);
    return kExitDone;
}

int runSaveChunk(const std::vector<std::string>& args)
{
    RenderOptions options;
    bool bank = false;
    // Shares render's options so that configure treats both commands alike, and adds the one row
    // of its own.
    std::vector<OptionRow> table = renderOptionTable(options);
    table.push_back({"--bank", OptionArgument::None, &bank, "nothing"});
    std::string error;
    const auto parsed = parseOptions(args, table, error);
    if (!parsed)
        return usageError(error);
    const std::vector<std::string>& positional = *parsed;
    if (positional.size() != 2)
        return usageError("save-chunk takes LIB OUT; see orvhost save-chunk --help");
    // The chunk file is an input as well: saving over the file given with --chunk is refused.
    std::vector<std::string> inputs = {positional[0]};
    if (options.chunkPath)
        inputs.push_back(*options.chunkPath);
    if (const std::string shared = inputSharedByOutput(positional[1], inputs); !shared.empty())
        return fail("the output " + positional[1] + " is the input " + shared + "; nothing was written");
    PluginHost host;
    if (!host.open(positional[0]))
        return fail(host.error());
    if (const int status = configure(host, options, error); status != kExitDone)
        return status == kExitUsage ? usageError(error) : fail(error);
    // The effect's state after configure, as the whole bank with --bank and as a program
    // otherwise. It uses the same flag that loadChunk takes.
    const std::vector<char> chunk = host.saveChunk(bank);
    if (chunk.empty())
        return fail("the effect gave no state chunk");
    // The chunk's terminating zero byte belongs to the interface, not to the file.
    const std::size_t length = chunk.back() == '\0' ? chunk.size() - 1 : chunk.size();
    if (!writeFileSafely(positional[1], chunk.data(), length, error))
        return fail(error);
    return 0;
}

// A program name as a file name: each run of other characters becomes one '-', none at either end.
static std::string demoFileStem(const std::string& name)
{
    // "Surr. Left Door Open" becomes "Surr-Left-Door-Open": the full stop and the space after it
    // form one run.
    std::string stem;
    bool pendingDash = false;
    for (const unsigned char c : name) {
        if (!std::isalnum(c)) {
            // The dash is only noted here and written when another letter or digit follows, which
            // keeps it off the end; the test for an empty stem keeps it off the start.
            pendingDash = !stem.empty();
            continue;
        }
        if (pendingDash)
            stem += '-';
        pendingDash = false;
        stem += static_cast<char>(c);
    }
    return stem;
}

// Renders a short built-in phrase through a handful of programs and prints each one's
// reverberation time and peak level. The dry phrase is written beside the results for comparison.
int runDemo(const std::vector<std::string>& args, const std::string& defaultLibrary)
{
    std::string outDir = "out";
    std::string error;
    const auto parsed = parseOptions(args, {{"--out", OptionArgument::Text, &outDir, "a folder"}}, error);
    if (!parsed)
        return usageError(error);
    if (parsed->size() > 1)
        return usageError("demo takes at most LIB; see orvhost demo --help");
    const std::string library = parsed->empty() ? defaultLibrary : parsed->front();
    constexpr int kRate = 44100;
    const char* const programs[] = {"Default Program",  "Drums Short Snare", "Room Metal",
                                    "Hall Cathedral 1", "FX Antiverb",       "Surr. Left Door Open"};
    std::error_code created;
    // The error_code form does not throw, and a folder that already exists is no error. Whether
    // the folder can be used shows when the first file is written.
    std::filesystem::create_directories(outDir, created);
    const AudioData phrase = makeDemoPhrase(kRate);
    if (!writeAudioFile(outDir + "/phrase-dry.wav", phrase, error))
        return fail(error);
    AnalysisSettings decayOnly;
    decayOnly.processLevel = kProcessLevelExporting;
    decayOnly.noiseBurst = false;
    decayOnly.loudness = false;
    decayOnly.surround = false;
    // Opened once and used for all the programs, apart from the hosts below. Both load the same
    // library, so a program's index found in one holds for the other.
    ProgramAnalyzer analyzer(library, decayOnly);
    if (!analyzer.open())
        return fail(analyzer.error());
    std::printf("%-34s %8s %9s\n", "file", "RT60 s", "peak dBFS");
    for (const char* name : programs) {
        // A new host for each program, so no tail or setting from the previous one reaches this
        // file.
        PluginHost host;
        if (!host.open(library))
            return fail(host.error());
        const int index = host.findProgram(name);
        // A program the library does not have is skipped without a message, so a library with
        // other programs simply yields fewer files.
        if (index < 0)
            continue;
        host.selectProgram(index);
        RenderOptions options;
        options.autoTail = true;
        options.quiet = true;
        const AudioData rendered = render(host, phrase, options, name);

        // The program's reverberation time as analyze measures it, for the export the file is.
        const auto decay = analyzer.analyzeProgram(index);
        if (!decay)
            return fail(analyzer.error());
        const double rt60 = decay->broadband.rt60Seconds;

        const std::string path = outDir + "/" + demoFileStem(name) + ".wav";
        if (!writeAudioFile(path, rendered, error))
            return fail(error);
        // The peak is taken over all output channels of the rendered audio, tail included, while
        // the reverberation time comes from the analyzer's own measurement.
        std::printf("%-34s %8.2f %9.1f\n", path.c_str(), rt60, peakDbfs(rendered.channels));
    }
    return 0;
}

int runValidate(const std::vector<std::string>& args)
{
    ValidationOptions options;
    // The rows write straight into options, whose initial values are the defaults. The upper
    // bounds for --seed and --steps are small enough to be exact as doubles.
    const std::vector<OptionRow> table = {
        {"--seconds", OptionArgument::Number, &options.seconds, "a non-negative number", 0, 1e9},
        {"--seed", OptionArgument::Whole, &options.seed, "a whole number from 0 to 4294967295", 0, 4294967295.0},
        {"--steps", OptionArgument::Whole, &options.steps, "a non-negative whole number", 0, 1e15},
        {"--automation", OptionArgument::None, &options.automation, "nothing"},
        {"--full", OptionArgument::None, &options.automationFull, "nothing"},
        {"--sound", OptionArgument::None, &options.automationSound, "nothing"},
        {"--budget", OptionArgument::None, &options.budget, "nothing"},
        {"--timing-seconds", OptionArgument::Number, &options.timingSeconds, "a number from 0.1 to 600", 0.1, 600},
        {"--verbose", OptionArgument::None, &options.verbose, "nothing"},
    };
    std::string error;
    const auto parsed = parseOptions(args, table, error);
    if (!parsed)
        return usageError(error);
    const std::vector<std::string>& positional = *parsed;
    if (positional.size() != 1)
        return usageError("validate takes LIB; see orvhost validate --help");
    // Checked after parsing because options may come in any order: "--full --automation" is as
    // good as the reverse.
    if (options.automationFull && !options.automation)
        return usageError("--full belongs to --automation");
    if (options.automationSound && !options.automation)
        return usageError("--sound belongs to --automation");
    if ((options.budget || options.timingSeconds != ValidationOptions{}.timingSeconds) && !options.automation)
        return usageError("--budget and --timing-seconds belong to --automation");
    options.libraryPath = positional[0];
    // The validation's own verdict becomes the exit status, so 1 here can mean an effect that did
    // not pass, while mistakes in the arguments have already left with 2.
    return runValidation(options) ? 0 : 1;
}
