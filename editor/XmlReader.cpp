/*
 * Reads XML from a byte buffer by recursive descent and reports what it finds through overridable
 * callbacks. parse loops over the content of one element and picks a reader for each kind of
 * markup; readStartTag calls onElement, whose override calls parse again with the element's name
 * to read up to the matching end tag. All readers share position and current, which must move
 * together, so they step with nextChar or moveTo. Strings are built in the scratch area of the
 * running parse call. Failures travel up as null or false.
 */
#include "editor/XmlReader.h"

#include <cstdint>
#include <cstring>

namespace {

// Only the first 63 characters of a reference name count; the rest are consumed and dropped.
constexpr int kMaxReferenceName = 63;

bool isWhitespace(int c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isAsciiLetterOrDigit(int c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A name may begin with a digit, and every byte above 0x7F counts as a letter.
bool isNameStart(int c)
{
    return isAsciiLetterOrDigit(c) || c == '_' || c == ':' || (c >= 0x80 && c <= 0xFF);
}

bool isNameChar(int c)
{
    return isNameStart(c) || c == '.' || c == '-';
}

// Returns -1 for any other byte, which ends the digit loop in readToken.
int hexDigitValue(int c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// An unknown or empty name yields a question mark, so it does not make the document fail.
char namedCharacter(const char* name)
{
    for (const XmlNamedChar& entry : kXmlNamedChars) {
        if (std::strcmp(entry.name, name) == 0) {
            return entry.character;
        }
    }
    return '?';
}

} // namespace

// The buffer is not copied and must outlive the reader. A length of 0 means "measure it", so such
// a buffer needs a terminating zero.
XmlReader::XmlReader(const char* buffer, std::size_t length)
{
    if (buffer == nullptr) {
        return;
    }
    if (length == 0) {
        length = std::strlen(buffer);
    }
    inputBegin = reinterpret_cast<const unsigned char*>(buffer);
    inputEnd = inputBegin + length;
    moveTo(inputBegin);
}

XmlReader::~XmlReader() = default;

bool XmlReader::onProcessingInstruction(const char*)
{
    return true;
}

bool XmlReader::onComment(const char*)
{
    return true;
}

// At the end of the input position stays put and current is 0, so stepping too often is harmless.
// A zero byte in the input also makes current 0; code that must tell the two apart compares
// position with inputEnd.
int XmlReader::nextChar()
{
    if (position < inputEnd) {
        ++position;
    }
    current = position < inputEnd ? *position : 0;
    return current;
}

void XmlReader::moveTo(const unsigned char* position)
{
    this->position = position;
    current = this->position < inputEnd ? *this->position : 0;
}

// The remaining length is compared first, which keeps memcmp inside the input near its end.
// Nothing is consumed.
bool XmlReader::inputBeginsWith(const char* bytes) const
{
    const std::size_t length = std::strlen(bytes);
    return static_cast<std::size_t>(inputEnd - position) >= length && std::memcmp(position, bytes, length) == 0;
}

void XmlReader::skipWhitespace()
{
    while (isWhitespace(current)) {
        nextChar();
    }
}

// Returns the place just after the terminator, where the caller can put its next string, or null
// on failure.
char* XmlReader::readName(char* out, char* outEnd)
{
    if (!isNameStart(current)) {
        errorText_ = XmlMessages::kNameNotLegal;
        return nullptr;
    }
    while (out < outEnd && isNameChar(current)) {
        *out++ = static_cast<char>(current);
        nextChar();
    }
    // The terminator needs a byte too, so a name that exactly fills the area is refused.
    if (out == outEnd) {
        errorText_ = XmlMessages::kNameTooLong;
        return nullptr;
    }
    *out++ = '\0';
    return out;
}

// Appends exactly one byte for each call, whether it reads a plain character or a whole reference,
// so callers can count room in tokens. "&#65;" gives 'A', and so does "&#x141;", since only the
// low byte 0x41 of 0x141 is kept. The caller must check for the end of the input first.
bool XmlReader::readToken(char*& out)
{
    if (current != '&') {
        *out++ = static_cast<char>(current);
        nextChar();
        return true;
    }
    nextChar();
    if (current == '#') {
        nextChar();
        // Unsigned, so that a long run of digits wraps instead of overflowing; only the low
        // eight bits are kept, and those survive the wrap.
        uint32_t value = 0;
        if (current == 'x') {
            nextChar();
            for (int digit = hexDigitValue(current); digit >= 0; digit = hexDigitValue(current)) {
                value = value * 16u + static_cast<uint32_t>(digit);
                nextChar();
            }
        } else {
            while (current >= '0' && current <= '9') {
                value = value * 10u + static_cast<uint32_t>(current - '0');
                nextChar();
            }
        }
        *out++ = static_cast<char>(value & 0xFFu);
    } else {
        char name[kMaxReferenceName + 1];
        int length = 0;
        while (isAsciiLetterOrDigit(current)) {
            if (length < kMaxReferenceName) {
                name[length++] = static_cast<char>(current);
            }
            nextChar();
        }
        name[length] = '\0';
        *out++ = namedCharacter(name);
    }
    // A reference must be closed by a semicolon. The byte is already written by now, but both
    // callers give up on false.
    if (current != ';') {
        return false;
    }
    nextChar();
    return true;
}

char* XmlReader::readText(char* out, char* outEnd)
{
    const auto textEndsHere = [this] { return current == 0 || current == '<' || inputBeginsWith("]]>"); };
    // Each pass adds one byte, so leaving the loop for lack of room still leaves space for the
    // terminator. The test after the loop then separates a text that just fits from one that goes
    // on. A "&lt;" does not end the run, because readToken consumes it as a reference.
    while (outEnd - out > 3) {
        if (textEndsHere()) {
            break;
        }
        if (!readToken(out)) {
            errorText_ = XmlMessages::kBadToken;
            return nullptr;
        }
    }
    if (!textEndsHere()) {
        errorText_ = XmlMessages::kCharDataTooLong;
        return nullptr;
    }
    *out++ = '\0';
    return out;
}

char* XmlReader::readAttributeValue(char* out, char* outEnd)
{
    // Only the same kind of quote closes the value, so the other kind may stand inside it; a quote
    // written as a reference does not close it either.
    const int quote = current;
    if (quote != '\'' && quote != '"') {
        errorText_ = XmlMessages::kAttributeValueInvalid;
        return nullptr;
    }
    nextChar();
    while (outEnd - out > 3 && current != 0 && current != '<' && current != quote) {
        if (!readToken(out)) {
            errorText_ = XmlMessages::kBadToken;
            return nullptr;
        }
    }
    // Tested before the length, so that input which ends inside a value is reported as unclosed
    // and not as too long.
    if (current == 0 || current == '<') {
        errorText_ = XmlMessages::kNonClosedAttributeValue;
        return nullptr;
    }
    // out == outEnd happens when the attribute name filled the scratch area to its last
    // byte: there is no room left even for the terminator of an empty value.
    if (current != quote || out == outEnd) {
        errorText_ = XmlMessages::kAttributeValueTooLong;
        return nullptr;
    }
    *out++ = '\0';
    nextChar();
    return out;
}

bool XmlReader::parse(const char* endTag)
{
    // Only a subclass that calls parse outside the element contract can get here this deep;
    // the start-tag check below stops an ordinary document one level earlier.
    if (depth > kMaxElementDepth) {
        errorText_ = XmlMessages::kTooDeeplyNested;
        return false;
    }
    // Counts the parse calls now running. The loop leaves by break and not by return, so that the
    // decrement at the end is reached.
    ++depth;
    // Each call needs its own area: endTag may point into the scratch of the call above, as do the
    // attribute strings passed to onElement, and they must survive while the content is read.
    char scratch[kScratchBytes];
    bool result = true;
    for (;;) {
        const unsigned char* runStart = position;
        skipWhitespace();
        if (current == 0) {
            // An element still open at the end of the input fails without a message.
            result = endTag == nullptr;
            break;
        }
        if (current != '<') {
            // Skipping whitespace was only a look ahead. Going back keeps the leading whitespace
            // in the text given to onText, while a run of nothing but whitespace before a tag is
            // not reported.
            moveTo(runStart);
            char* textEnd = readText(scratch, scratch + kScratchBytes);
            if (textEnd == nullptr) {
                result = endTag == nullptr;
                break;
            }
            // A run stopped by "]]>" may be empty; the sequence itself belongs to no run and is
            // stepped over, or the reader would stop there for ever.
            if (textEnd - scratch > 1 && !onText(scratch)) {
                result = false;
                break;
            }
            if (inputBeginsWith("]]>")) {
                nextChar();
                nextChar();
                nextChar();
            }
            continue;
        }
        nextChar();
        bool ok = true;
        if (current == '!') {
            ok = readComment(scratch);
        } else if (current == '/') {
            // An end tag finishes this call whether or not it matches; the result tells which.
            result = readEndTag(scratch, endTag);
            break;
        } else if (current == '?') {
            ok = readProcessingInstruction(scratch);
        } else {
            ok = readStartTag(scratch);
        }
        if (!ok) {
            result = false;
            break;
        }
    }
    --depth;
    return result;
}

bool XmlReader::readComment(char* scratch)
{
    nextChar();
    if (!inputBeginsWith("--")) {
        errorText_ = XmlMessages::kNonSupportedBangTag;
        return false;
    }
    nextChar();
    nextChar();
    int length = 0;
    while (!inputBeginsWith("-->")) {
        if (position >= inputEnd) {
            errorText_ = XmlMessages::kNonClosedComment;
            return false;
        }
        // Keeps the last byte free for the terminator.
        if (length == kScratchBytes - 1) {
            errorText_ = XmlMessages::kTooLongComment;
            return false;
        }
        // Inside a comment a zero byte is an ordinary byte, not the end of the document.
        scratch[length++] = static_cast<char>(*position);
        nextChar();
    }
    scratch[length] = '\0';
    onComment(scratch);
    nextChar();
    nextChar();
    nextChar();
    return true;
}

bool XmlReader::readProcessingInstruction(char* scratch)
{
    nextChar();
    int length = 0;
    while (!inputBeginsWith("?>")) {
        if (position >= inputEnd) {
            errorText_ = XmlMessages::kNonClosedProcessingInstruction;
            return false;
        }
        if (length == kScratchBytes - 1) {
            errorText_ = XmlMessages::kTooLongProcessingInstruction;
            return false;
        }
        scratch[length++] = static_cast<char>(*position);
        nextChar();
    }
    scratch[length] = '\0';
    onProcessingInstruction(scratch);
    nextChar();
    nextChar();
    return true;
}

bool XmlReader::readEndTag(char* scratch, const char* endTag)
{
    nextChar();
    // At the top level endTag is null, so any end tag there is an error. The message set here
    // replaces the one readName may have left.
    if (readName(scratch, scratch + kScratchBytes) == nullptr || endTag == nullptr ||
        std::strcmp(scratch, endTag) != 0) {
        errorText_ = XmlMessages::kNonExpectedEndTag;
        return false;
    }
    skipWhitespace();
    if (current != '>') {
        errorText_ = XmlMessages::kSyntaxErrorAtEndTag;
        return false;
    }
    nextChar();
    return true;
}

// Packs the element name and then each attribute's name and value into scratch, one after another
// and each zero-terminated, so the whole tag shares one area. For <a b="c"> the bytes are a, 0, b,
// 0, c, 0, with names[0] at offset 2 and values[0] at offset 4.
bool XmlReader::readStartTag(char* scratch)
{
    const char* names[kMaxAttributes];
    const char* values[kMaxAttributes];
    char* const scratchEnd = scratch + kScratchBytes;
    char* next = readName(scratch, scratchEnd);
    if (next == nullptr) {
        return false;
    }
    skipWhitespace();
    int count = 0;
    // The slash counts only together with '>'. A lone one goes on to readName, which rejects it.
    while (current != '>' && !inputBeginsWith("/>")) {
        if (count == kMaxAttributes) {
            errorText_ = XmlMessages::kTooManyAttributes;
            return false;
        }
        char* const name = next;
        next = readName(name, scratchEnd);
        if (next == nullptr) {
            return false;
        }
        skipWhitespace();
        if (current != '=') {
            errorText_ = XmlMessages::kAttributeFieldNotValid;
            return false;
        }
        nextChar();
        skipWhitespace();
        char* const value = next;
        next = readAttributeValue(value, scratchEnd);
        if (next == nullptr) {
            return false;
        }
        names[count] = name;
        values[count] = value;
        ++count;
        skipWhitespace();
    }
    const bool selfClosing = current == '/';
    if (selfClosing) {
        nextChar();
    }
    nextChar();
    // The element's content would be read by a further parse call with its own scratch area.
    if (depth > kMaxElementDepth) {
        errorText_ = XmlMessages::kTooDeeplyNested;
        return false;
    }
    // The position is now just past the tag. Unless selfClosing is set, the override has to call
    // parse with this name, or the content and end tag would be read as part of the enclosing
    // element.
    return onElement(scratch, selfClosing, count, names, values);
}
