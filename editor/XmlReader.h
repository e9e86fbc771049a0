#pragma once

#include <cstddef>

// A small event-driven reader for the subset of XML the skin uses. It works in place on a
// byte buffer, builds no tree, and hands every start tag, text run, comment and processing
// instruction to a virtual operation. An element's content is read by the subclass's
// element handler calling parse(name) back, so each nesting level lives in its own parse
// call: its scratch strings stay valid while the content below it is read.
//
// Every string a handler receives lives in the scratch area of the parse call that read it
// and may be used only until the handler returns.
class XmlReader {
public:
    static constexpr int kScratchBytes = 4096;
    static constexpr int kMaxAttributes = 64;
    // Each open element holds a parse call with its own scratch area (about 4.6 KB of stack);
    // the skin needs four levels, so this keeps the stack small on a hostile document.
    static constexpr int kMaxElementDepth = 32;

    // A length of 0 means the buffer is a zero-terminated string.
    XmlReader(const char* buffer, std::size_t length);

    virtual ~XmlReader();
    // Returning false stops the reading; parse fails.
    virtual bool onText(const char* text) = 0;
    // The text between "<?" and "?>". The result is not looked at.
    virtual bool onProcessingInstruction(const char* text);
    // The text between "<!--" and "-->". The result is not looked at.
    virtual bool onComment(const char* text);
    // A start tag. Unless selfClosing, the handler must read the element's content with
    // parse(name) before it returns and pass on its result. Returning false fails parse.
    virtual bool onElement(const char* name, bool selfClosing, int count, const char* const* names,
                           const char* const* values) = 0;
    // Both return a pointer one past the written terminator, or nullptr on failure.
    virtual char* readText(char* out, char* outEnd);
    virtual char* readAttributeValue(char* out, char* outEnd);
    // Advances one byte; returns the new current character (0 at the end of the input).
    virtual int nextChar();

    // Without endTag: the whole document. With endTag: the content of the open element of
    // that name, up to and including its end tag.
    bool parse(const char* endTag = nullptr);

    char* readName(char* out, char* outEnd);
    bool readToken(char*& out);
    void skipWhitespace();

    // The message of the last failure, or nullptr.
    const char* errorText() const { return errorText_; }
    int currentChar() const { return current; }

    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

protected:
    // True when the input at the position begins with these bytes, all inside the input.
    bool inputBeginsWith(const char* bytes) const;

    const unsigned char* inputBegin = nullptr;
    const unsigned char* inputEnd = nullptr;
    const unsigned char* position = nullptr;
    const char* errorText_ = nullptr;
    int current = 0;

private:
    void moveTo(const unsigned char* position);
    bool readComment(char* scratch);
    bool readProcessingInstruction(char* scratch);
    bool readEndTag(char* scratch, const char* endTag);
    bool readStartTag(char* scratch);

    // parse calls active on this reader, the document level included.
    int depth = 0;
};

// The reader's messages, exactly as it reports them.
namespace XmlMessages {
inline constexpr const char kNameNotLegal[] = "Name is not legal";
inline constexpr const char kNameTooLong[] = "Name too long";
inline constexpr const char kBadToken[] = "Bad token encountered";
inline constexpr const char kCharDataTooLong[] = "Char Data too long";
inline constexpr const char kAttributeValueInvalid[] = "Attribute value invalid";
inline constexpr const char kAttributeValueTooLong[] = "Attribute value too long";
inline constexpr const char kNonExpectedEndTag[] = "Non expected end tag";
inline constexpr const char kSyntaxErrorAtEndTag[] = "syntax error at end tag";
inline constexpr const char kTooLongComment[] = "Too long comment";
inline constexpr const char kNonClosedComment[] = "Non closed comment";
inline constexpr const char kNonSupportedBangTag[] = "Non supported '<!' tag";
inline constexpr const char kTooLongProcessingInstruction[] = "Too long processing instruction";
inline constexpr const char kNonClosedProcessingInstruction[] = "Non closed processing instruction ( '<? ... ?>')";
inline constexpr const char kTooManyAttributes[] = "Too many attribute/value pairs";
inline constexpr const char kAttributeFieldNotValid[] = "Attribute field not valid";
// A quoted value that meets "<" or the end of the input before its closing quote.
inline constexpr const char kNonClosedAttributeValue[] = "Non closed attribute value";
// A start tag deeper than kMaxElementDepth open elements.
inline constexpr const char kTooDeeplyNested[] = "Too deeply nested elements";
} // namespace XmlMessages

// One entry of the named character table ("&amp;" and the like).
struct XmlNamedChar {
    const char* name;
    char character;
};

inline constexpr XmlNamedChar kXmlNamedChars[] = {
    {"excl", '!'},   {"quot", '"'},   {"num", '#'},    {"dollar", '$'}, {"percnt", '%'}, {"amp", '&'},
    {"apos", '\''},  {"lpar", '('},   {"rpar", ')'},   {"ast", '*'},    {"plus", '+'},   {"comma", ','},
    {"hyphen", '-'}, {"period", '.'}, {"sol", '/'},    {"colon", ':'},  {"semi", ';'},   {"lt", '<'},
    {"equals", '='}, {"gt", '>'},     {"quest", '?'},  {"commat", '@'}, {"lsqb", '['},   {"bsol", '\\'},
    {"rsqb", ']'},   {"circ", '^'},   {"horbar", '_'}, {"grave", '`'},  {"lcub", '{'},   {"verbar", '|'},
    {"rcub", '}'},   {"tilde", '~'},
};

static_assert(sizeof(kXmlNamedChars) / sizeof(kXmlNamedChars[0]) == 32);
