/*
 * Tests the XML reader with generated input from fixed seeds. A generator writes a document and,
 * alongside it, the events a correct reader must report, and the first test compares the two. The
 * other tests care only about robustness: they pass damaged documents, random bytes and every
 * prefix of a sample to parseHostile, which places the bytes against a guard page and runs a
 * reader that checks its own progress and limits. Failure messages carry the seed or index, and
 * the tests with many rounds stop at the first failing one.
 */
#include "editor/XmlReader.h"
#include "tests/editor/GuardedBuffer.h"
#include "tests/editor/RecordingXmlReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// Builds random well-formed documents together with the events the reader must report for
// them, so that the reader is checked against an independent account of the same text.
class DocumentGenerator {
public:
    explicit DocumentGenerator(uint32_t seed) : rng_(seed) {}

    // The recursive helpers append to the members, which are cleared first and copied out at the
    // end. The parameters hide the members of the same name, hence the explicit this.
    void generate(std::string& doc, Events& events)
    {
        this->doc.clear();
        this->events.clear();
        // One document in ten may nest 31 elements deep, just within the 32 levels the reader
        // accepts; the others stay at 6.
        content(0, chance(10) ? 31 : 6);
        doc = this->doc;
        events = this->events;
    }

private:
    // Gives 0 to n - 1, so n must be at least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool chance(int percent) { return below(100) < percent; }

    char pick(const char* set) { return set[below(static_cast<int>(std::strlen(set)))]; }

    std::string whitespace(int most)
    {
        std::string s;
        for (int n = below(most + 1); n > 0; --n) {
            s += pick(" \t\r\n");
        }
        return s;
    }

    char nameStart()
    {
        // Bytes from 0x80 to 0xFF count as name characters for the reader, and so do digits, even
        // in first place.
        if (chance(10)) {
            return static_cast<char>(0x80 + below(0x80));
        }
        return pick("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:");
    }

    std::string name()
    {
        std::string s(1, nameStart());
        // Names have at most 9 bytes. A dot or hyphen may follow but not begin a name.
        for (int n = below(9); n > 0; --n) {
            s += chance(15) ? pick(".-") : nameStart();
        }
        return s;
    }

    // One character of text or of a value, either raw or as a reference; `raw` gets what
    // stands in the document and the return value what the reader must make of it.
    char token(std::string& raw, char forbidden)
    {
        if (chance(12)) {
            switch (below(4)) {
            case 0: {
                // The table has 32 entries. A reference may yield the forbidden character or '<',
                // because only its raw form would end the run or value.
                const XmlNamedChar& entry = kXmlNamedChars[below(32)];
                raw += std::string("&") + entry.name + ";";
                return entry.character;
            }
            case 1: {
                // The reader keeps the low byte of the number: 65 + 256 = 321 reads as 'A'. The
                // low byte is never 0, which would cut short the string given to the handler.
                const int value = 1 + below(255) + 256 * below(3);
                raw += "&#" + std::to_string(value) + ";";
                return static_cast<char>(value & 0xFF);
            }
            case 2: {
                // Written as two digits in either case: 74 gives "&#x4a;" or "&#x4A;". Zero is
                // left out here too.
                const int value = 1 + below(255);
                static const char* const digits[] = {"0123456789abcdef", "0123456789ABCDEF"};
                const char* d = digits[below(2)];
                raw += std::string("&#x") + d[value >> 4] + d[value & 15] + ";";
                return static_cast<char>(value);
            }
            default:
                // A well-formed reference with an unknown name is no error; the reader puts '?' in
                // its place.
                raw += "&nosuchname" + std::to_string(below(100)) + ";";
                return '?';
            }
        }
        char c;
        do {
            // Starts at 1 because a raw zero byte would end the document. Characters that would
            // start markup or end the run are drawn again.
            c = chance(5) ? static_cast<char>(1 + below(255)) : pick("abc xyz\t\n'\"=/>?!-.:;#%");
        } while (c == '<' || c == '&' || c == forbidden);
        raw += c;
        return c;
    }

    void text(int depthForEvents)
    {
        (void)depthForEvents;
        std::string raw;
        std::string decoded;
        // A few runs come close to the limit: 4000 + 93 = 4093 characters is the longest run the
        // reader accepts. Each token counts as one, however long its raw form.
        const int length = chance(2) ? 4000 + below(94) : 1 + below(20);
        for (int i = 0; i < length; ++i) {
            // "]" is left out so that no run holds "]]>" by chance.
            decoded += token(raw, ']');
        }
        doc += raw;
        // Judged on the raw text and not on the decoded one: a run holding only "&#32;" decodes to
        // a space but is still reported.
        bool blank = true;
        for (char c : raw) {
            blank = blank && (c == ' ' || c == '\t' || c == '\r' || c == '\n');
        }
        if (!blank) {
            events.push_back("text:" + decoded);
        }
    }

    void comment()
    {
        std::string body;
        // 4095 is the longest comment the reader accepts.
        for (int n = chance(2) ? 4095 : below(20); n > 0; --n) {
            // Any byte, a zero byte included, but no ">" so that "-->" can only be the end.
            char c = static_cast<char>(below(256));
            body += c == '>' ? '-' : c;
        }
        doc += "<!--" + body + "-->";
        // The handler gets a zero-terminated string, so the expected text ends at the first zero
        // byte, while the reader must still go on to the closing "-->".
        events.push_back("comment:" + std::string(body.c_str()));
    }

    void processingInstruction()
    {
        std::string body;
        for (int n = below(20); n > 0; --n) {
            char c = static_cast<char>(below(256));
            // Without a '>' in the body, the first "?>" is the one that closes the instruction.
            body += c == '>' ? '?' : c;
        }
        doc += "<?" + body + "?>";
        events.push_back("pi:" + std::string(body.c_str()));
    }

    void element(int depth, int maxDepth)
    {
        const std::string tag = name();
        std::string event = "<" + tag;
        doc += "<" + tag;
        // 64 is the most attributes a start tag may have. With names of at most 9 and values of at
        // most 11 bytes, plus terminators, they take 64 * 22 = 1408 bytes, well within the
        // reader's 4096 byte scratch area.
        const int count = chance(3) ? 64 : below(5);
        for (int i = 0; i < count; ++i) {
            const std::string attribute = name();
            const char quote = chance(50) ? '"' : '\'';
            std::string raw;
            std::string decoded;
            for (int n = below(12); n > 0; --n) {
                // Only the quote that encloses the value is kept out; the other kind may stand in
                // it raw.
                decoded += token(raw, quote);
            }
            // Whitespace is needed after the element name, optional after a closing quote.
            doc += (i == 0 ? " " : "") + whitespace(2) + attribute + whitespace(1) + "=" + whitespace(1) + quote + raw +
                   quote;
            event += " " + attribute + "=" + decoded;
        }
        doc += whitespace(2);
        // The deepest permitted level must self-close, which ends the recursion.
        if (depth + 1 >= maxDepth || chance(30)) {
            doc += "/>";
            events.push_back(event + "/>");
            return;
        }
        doc += ">";
        // Recorded before the content is generated, so that the events stay in document order.
        events.push_back(event + ">");
        content(depth + 1, maxDepth);
        doc += "</" + tag + whitespace(2) + ">";
        events.push_back("</" + tag + ">");
    }

    void content(int depth, int maxDepth)
    {
        // Two adjacent runs would reach the reader as one and give one event instead of two. Plain
        // whitespace counts as a run for this reason: "a" followed by " " would be reported as "a
        // ".
        bool lastWasText = false;
        // The innermost level gets exactly one item, the document level 0 to 7, other levels 0 to
        // 4.
        for (int n = depth + 1 >= maxDepth ? 1 : below(depth == 0 ? 8 : 5); n > 0; --n) {
            const int what = below(10);
            if (what < 3 && !lastWasText) {
                text(depth);
                lastWasText = true;
                continue;
            }
            if (what == 3 && !lastWasText) {
                doc += whitespace(3);
                lastWasText = true;
                continue;
            }
            lastWasText = false;
            if (what == 4) {
                comment();
            } else if (what == 5) {
                processingInstruction();
            } else {
                // Also taken when text or whitespace was drawn right after another run.
                element(depth, maxDepth);
            }
        }
    }

    std::mt19937 rng_;
    std::string doc;
    Events events;
};

// Thrown from within nextChar to get out of a parse that would not end; parseHostile turns it into
// a test failure.
struct Stalled : std::runtime_error {
    Stalled() : std::runtime_error("the reader stopped advancing") {}
};

// Checks, while the reader runs, what must hold on any input: it keeps moving forward, the
// strings it hands out respect its limits, and no more elements are open than it allows.
class CheckingReader : public RecordingReader {
public:
    // The step budget grows with the input: 10 bytes allow 4 * 10 + 256 = 296 calls. The constant
    // part leaves room for very short inputs.
    CheckingReader(const char* buffer, std::size_t length) : RecordingReader(buffer, length), maxSteps(4 * length + 256)
    {
    }

    int nextChar() override
    {
        // Counts calls and not positions, so a reader that keeps asking at the end of the input is
        // caught as well.
        if (++steps > maxSteps) {
            throw Stalled();
        }
        return XmlReader::nextChar();
    }

    bool onText(const char* text) override
    {
        EXPECT_LE(std::strlen(text), 4093u);
        return RecordingReader::onText(text);
    }

    bool onComment(const char* text) override
    {
        EXPECT_LE(std::strlen(text), 4095u);
        return RecordingReader::onComment(text);
    }

    bool onProcessingInstruction(const char* text) override
    {
        EXPECT_LE(std::strlen(text), 4095u);
        return RecordingReader::onProcessingInstruction(text);
    }

    bool onElement(const char* name, bool selfClosing, int count, const char* const* names,
                   const char* const* values) override
    {
        EXPECT_GE(count, 0);
        EXPECT_LE(count, XmlReader::kMaxAttributes);
        EXPECT_LT(std::strlen(name), 4096u);
        // Raised before the base call and lowered after it. Inner elements are reported while the
        // call for the outer one is still running, so this is the current nesting depth.
        ++open;
        EXPECT_LE(open, XmlReader::kMaxElementDepth);
        const bool ok = RecordingReader::onElement(name, selfClosing, count, names, values);
        --open;
        return ok;
    }

private:
    std::size_t steps = 0;
    std::size_t maxSteps;
    int open = 0;
};

// Compares addresses and not characters, so the reader must hand out one of the constants
// themselves. A message added to the reader must be added to this list, or the robustness tests
// will reject it.
bool isKnownMessage(const char* text)
{
    using namespace XmlMessages;
    for (const char* m :
         {kNameNotLegal, kNameTooLong, kBadToken, kCharDataTooLong, kAttributeValueInvalid, kAttributeValueTooLong,
          kNonExpectedEndTag, kSyntaxErrorAtEndTag, kTooLongComment, kNonClosedComment, kNonSupportedBangTag,
          kTooLongProcessingInstruction, kNonClosedProcessingInstruction, kTooManyAttributes, kAttributeFieldNotValid,
          kNonClosedAttributeValue, kTooDeeplyNested}) {
        if (text == m) {
            return true;
        }
    }
    return false;
}

// Parses the bytes twice, once against a guard page after them and once against one
// before them; a read outside the buffer faults.
void parseHostile(const std::string& bytes, const std::string& what)
{
    if (bytes.empty()) {
        return; // a length of 0 means a zero-terminated string, which these bytes are not
    }
    for (GuardedBuffer::Guard guard : {GuardedBuffer::Guard::After, GuardedBuffer::Guard::Before}) {
        GuardedBuffer buffer(bytes, guard);
        // Leaves only this function; the callers notice through HasFailure or go on with the next
        // input.
        ASSERT_NE(buffer.data(), nullptr);
        CheckingReader reader(buffer.data(), buffer.size());
        bool ok = false;
        try {
            ok = reader.parse();
        } catch (const Stalled&) {
            ADD_FAILURE() << "reader stalled on " << what;
            return;
        }
        // A failed parse without a message is legitimate, for example when an element is still
        // open at the end of the input, so none is demanded here.
        const char* error = reader.errorText();
        if (error != nullptr) {
            EXPECT_TRUE(isKnownMessage(error)) << error << " on " << what;
        }
        // Success with a message only comes from unreadable text at the document level.
        if (ok && error != nullptr) {
            EXPECT_TRUE(error == XmlMessages::kBadToken || error == XmlMessages::kCharDataTooLong)
                << error << " on " << what;
        }
    }
}

// Applies 1 to 6 random edits, each to the result of the one before. The generator belongs to the
// caller and moves on with every draw, so a given variant comes up again only if the whole test
// runs from its start.
std::string mutate(std::string doc, std::mt19937& rng)
{
    // Fragments of markup, whole and cut, so that insertions disturb the structure more often than
    // random bytes would.
    static const char* const pieces[] = {"<",   ">",  "/>", "</",  "&", "&#x", "&#", ";",   "\"",  "'",   "<!--",
                                         "-->", "<?", "?>", "]]>", "=", " ",   "<!", "&lt", "<a>", "</a>"};
    const auto below = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    for (std::size_t edits = 1 + below(6); edits > 0; --edits) {
        // May equal the size: inserting, erasing and resizing there are valid, while the edits
        // that need an existing byte check for it.
        const std::size_t at = doc.empty() ? 0 : below(doc.size() + 1);
        switch (below(6)) {
        case 0:
            if (at < doc.size()) {
                doc[at] = static_cast<char>(below(256));
            }
            break;
        case 1:
            doc.insert(at, pieces[below(std::size(pieces))]);
            break;
        case 2:
            doc.insert(at, 1, '\0');
            break;
        case 3:
            doc.erase(at, below(16));
            // A count that reaches past the end is clipped by the string.
            break;
        case 4:
            doc.resize(at);
            break;
        default:
            if (at < doc.size()) {
                // Repeats up to 63 bytes in place. The substring is a copy, so inserting it into
                // its own source does no harm.
                doc.insert(at, doc.substr(at, below(64)));
            }
            break;
        }
    }
    return doc;
}

} // namespace

TEST(XmlReaderRandom, ReportsGeneratedDocumentsExactly)
{
    for (uint32_t seed = 1; seed <= 1500; ++seed) {
        DocumentGenerator generator(seed);
        std::string doc;
        Events expected;
        generator.generate(doc, expected);
        // A length of 0 would make the reader look for a terminator, which the guarded buffer does
        // not supply.
        if (doc.empty()) {
            continue;
        }
        GuardedBuffer buffer(doc, GuardedBuffer::Guard::After);
        RecordingReader reader(buffer.data(), buffer.size());
        EXPECT_TRUE(reader.parse()) << "seed " << seed;
        // The message is streamed only if the expectation fails, and then the text is not null.
        EXPECT_EQ(reader.errorText(), nullptr) << "seed " << seed << ": " << reader.errorText();
        EXPECT_EQ(reader.events, expected) << "seed " << seed;
        if (HasFailure()) {
            return;
        }
    }
}

TEST(XmlReaderRandom, MutatedDocumentsAreReadSafely)
{
    // Shared by all seeds, so the damage differs from document to document.
    std::mt19937 rng(20240611);
    for (uint32_t seed = 1; seed <= 1500; ++seed) {
        DocumentGenerator generator(seed);
        std::string doc;
        Events expected;
        generator.generate(doc, expected);
        for (int variant = 0; variant < 3; ++variant) {
            parseHostile(mutate(doc, rng), "seed " + std::to_string(seed) + " variant " + std::to_string(variant));
        }
        if (HasFailure()) {
            return;
        }
    }
}

TEST(XmlReaderRandom, RandomBytesAreReadSafely)
{
    // Drawn from the engine without a distribution, so the bytes are the same with every standard
    // library.
    std::mt19937 rng(77);
    const char alphabet[] = "<>/!?-=&#x;'\" \nab]";
    for (int i = 0; i < 4000; ++i) {
        // From 1 to 200 bytes, never empty, since parseHostile skips empty input.
        std::string bytes(1 + rng() % 200, ' ');
        for (char& c : bytes) {
            // About one byte in eight may have any value, zero included. The rest come from the
            // alphabet, whose terminator is left out by the - 1.
            c = rng() % 8 == 0 ? static_cast<char>(rng()) : alphabet[rng() % (sizeof(alphabet) - 1)];
        }
        parseHostile(bytes, "random bytes " + std::to_string(i));
        if (HasFailure()) {
            return;
        }
    }
}

TEST(XmlReaderRandom, EveryPrefixOfADocumentIsReadSafely)
{
    // Holds a declaration, a comment, both kinds of quotes, named, hexadecimal and decimal
    // references, "]]>" and a self-closing tag, so that the cuts fall inside each of these.
    const std::string doc = "<?xml version=\"1.0\"?><!-- c --><skin><template name='T' size=\"0,0,10,10\">"
                            "a &lt; b &#x41;&#65;]]>c<knob name=\"Mix\" bitmap='k'/></template></skin>";
    // The last round takes the whole document. Only limits and messages are checked, not which
    // prefixes are accepted.
    for (std::size_t length = 1; length <= doc.size(); ++length) {
        parseHostile(doc.substr(0, length), "prefix " + std::to_string(length));
    }
}
