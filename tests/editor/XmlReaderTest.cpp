/*
 * Fixes the reader's behaviour on small documents: whether the parse succeeds, which message it
 * leaves and which events it reports in which order. A recording reader turns each event into a
 * string, such as "<a k=v>", "text:x" or "</a>", with "!a" for an element whose content could not
 * be read to its end. Tables of documents go through checkCases, while the tests of limits try the
 * largest accepted size and the next one up. Every parse uses a fresh reader, so no state passes
 * between cases.
 */
#include "editor/XmlReader.h"
#include "tests/editor/RecordingXmlReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Success and message are independent: a parse can fail without a message, and one that succeeds
// can still leave one.
struct ParseResult {
    bool ok;
    std::string error; // empty when errorText is none
    std::vector<std::string> events;
};

// An empty document passes length 0, which the reader takes as a zero-terminated string; that
// works because std::string keeps a terminator. The result holds copies, as the reader is gone
// after the return.
ParseResult parseDocument(const std::string& doc)
{
    RecordingReader reader(doc.data(), doc.size());
    const bool ok = reader.parse();
    return {ok, reader.errorText() ? reader.errorText() : "", reader.events};
}

using Events = std::vector<std::string>;

struct DocumentCase {
    const char* name;
    // A std::string and not a pointer, because some documents contain zero bytes.
    std::string doc;
    bool ok;
    std::string error;
    Events events;
};

void checkCases(const std::vector<DocumentCase>& cases)
{
    for (const DocumentCase& c : cases) {
        const ParseResult r = parseDocument(c.doc);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.events, c.events) << c.name;
    }
}

} // namespace

TEST(XmlReader, ReportsWellFormedDocumentsInDocumentOrder)
{
    // A run of nothing but whitespace gives no event, but a run with any other character is
    // reported with all its whitespace. Once a comment has ended at its first "-->", a second one
    // is ordinary text.
    checkCases({
        {"empty document", "", true, "", {}},
        {"only whitespace", " \t\r\n ", true, "", {}},
        {"comments and processing instructions only",
         "<?xml version=\"1.0\"?>\n<!-- one -->\n<?app do it ?> <!---->",
         true,
         "",
         {"pi:xml version=\"1.0\"", "comment: one ", "pi:app do it ", "comment:"}},
        {"several top-level elements and top-level text",
         "<a/> hello <b></b>",
         true,
         "",
         {"<a/>", "text: hello ", "<b>", "</b>"}},
        {"self-closing tag with both kinds of quotes",
         "<k one='say \"hi\"' two=\"it's\"/>",
         true,
         "",
         {"<k one=say \"hi\" two=it's/>"}},
        {"attributes without whitespace between them, spaces around '='",
         "<k a = '1'b=\"2\"  />",
         true,
         "",
         {"<k a=1 b=2/>"}},
        {"nested content, text reported whole with its whitespace",
         "<skin>\n  <template name=\"T\">  two  words </template>\n</skin>",
         true,
         "",
         {"<skin>", "<template name=T>", "text:  two  words ", "</template>", "</skin>"}},
        {"end tag with whitespace before '>'", "<a></a \t\n>", true, "", {"<a>", "</a>"}},
        {"element name beginning with a digit", "<9lives x.y-z='1'/>", true, "", {"<9lives x.y-z=1/>"}},
        {"names of high bytes, underscores and colons",
         "<\xC3\xA9t\xC3\xA9 _a:b='v'/>",
         true,
         "",
         {"<\xC3\xA9t\xC3\xA9 _a:b=v/>"}},
        {"a comment holding '--' ends at the first '-->'",
         "<!-- a -- b --><x/>-->",
         true,
         "",
         {"comment: a -- b ", "<x/>", "text:-->"}},
        {"comments and instructions inside an element, where they stand",
         "<a><!--c--><?p q?><b/></a>",
         true,
         "",
         {"<a>", "comment:c", "pi:p q", "<b/>", "</a>"}},
        {"empty attribute value", "<a v=''/>", true, "", {"<a v=/>"}},
    });
}

TEST(XmlReader, FailsWithTheMessageOfEachMalformedConstruct)
{
    using namespace XmlMessages;
    // An element is reported only once its start tag has been read in full, so errors within the
    // tag leave no event, while errors in the content leave "<a>" followed by "!a". An element
    // still open at the end of the input fails with no message at all.
    checkCases({
        {"whitespace between '</' and the name", "<a></ a>", false, kNonExpectedEndTag, {"<a>", "!a"}},
        {"end tag of another element", "<a></b>", false, kNonExpectedEndTag, {"<a>", "!a"}},
        {"end tag at the document level", "</a>", false, kNonExpectedEndTag, {}},
        {"end tag differing in case", "<a></A>", false, kNonExpectedEndTag, {"<a>", "!a"}},
        {"end tag name followed by other text", "<a></a b>", false, kSyntaxErrorAtEndTag, {"<a>", "!a"}},
        {"end tag never closed", "<a></a", false, kSyntaxErrorAtEndTag, {"<a>", "!a"}},
        {"element open at the end of the input", "<a>", false, "", {"<a>", "!a"}},
        {"element open after content", "<a><b/>text", false, "", {"<a>", "<b/>", "text:text", "!a"}},
        {"start tag cut after its name", "<a", false, kNameNotLegal, {}},
        {"whitespace between '<' and the name", "< a/>", false, kNameNotLegal, {}},
        {"attribute name not legal", "<a -x='1'/>", false, kNameNotLegal, {}},
        {"attribute without '='", "<a b/>", false, kAttributeFieldNotValid, {}},
        {"attribute with another sign", "<a b:'1'/>", false, kAttributeFieldNotValid, {}},
        {"unquoted value", "<a b=1/>", false, kAttributeValueInvalid, {}},
        {"value cut by the end of the input", "<a b='1", false, kNonClosedAttributeValue, {}},
        {"value cut by '<'", "<a b=\"1<c/>\"/>", false, kNonClosedAttributeValue, {}},
        {"document type declaration", "<!DOCTYPE skin><skin/>", false, kNonSupportedBangTag, {}},
        {"CDATA section", "<a><![CDATA[x]]></a>", false, kNonSupportedBangTag, {"<a>", "!a"}},
        {"'<!-' alone", "<!-x-->", false, kNonSupportedBangTag, {}},
        {"'<!-' at the end of the input", "<!-", false, kNonSupportedBangTag, {}},
        {"comment never closed", "<!-- and so on --", false, kNonClosedComment, {}},
        {"processing instruction never closed", "<?xml ?", false, kNonClosedProcessingInstruction, {}},
        {"bad reference inside an element", "<a>x &amp y</a>", false, kBadToken, {"<a>", "!a"}},
        {"bad reference in a value", "<a v='&#X41;'/>", false, kBadToken, {}},
        {"bad reference at the end of the input", "<a v='&lt", false, kBadToken, {}},
    });
}

TEST(XmlReader, HandlerThatReturnsFalseFailsWithoutAMessage)
{
    {
        const std::string doc = "<a>words</a>";
        RecordingReader reader(doc.data(), doc.size());
        // The refusal passes up through the enclosing element, hence "!a". There is no message
        // because the document itself is in order.
        reader.textResult = false;
        EXPECT_FALSE(reader.parse());
        EXPECT_EQ(reader.errorText(), nullptr);
        EXPECT_EQ(reader.events, (Events{"<a>", "text:words", "!a"}));
    }
    {
        const std::string doc = "<a/><b/>";
        RecordingReader reader(doc.data(), doc.size());
        // The parse stops at the refused element, so "<b/>" is never reported.
        reader.elementResult = false;
        EXPECT_FALSE(reader.parse());
        EXPECT_EQ(reader.errorText(), nullptr);
        EXPECT_EQ(reader.events, (Events{"<a/>"}));
    }
}

TEST(XmlReader, DecodesCharacterAndNamedReferencesInTextAndValues)
{
    struct Case {
        const char* reference;
        std::string expected;
    };
    // Numbers keep their low byte: 321 = 256 + 65 gives 'A', and so does 0xFFFFFF41. The long
    // decimal also gives 'A', since 10 to the power of 20 is a multiple of 256 and leaves 65 even
    // when the sum wraps. Names that are unknown, empty, overlong or in the wrong case give '?'.
    const Case cases[] = {
        {"&lt;", "<"},
        {"&gt;", ">"},
        {"&amp;", "&"},
        {"&quot;", "\""},
        {"&apos;", "'"},
        {"&#65;", "A"},
        {"&#x41;", "A"},
        {"&#x4a;", "J"},
        {"&#x4A;", "J"},
        {"&#321;", "A"},
        {"&#xFFFFFF41;", "A"},
        {"&#100000000000000000065;", "A"},
        {"&nbsp;", "?"},
        {"&LT;", "?"},
        {"&;", "?"},
        {"&tilde;", "~"},
        {"&horbar;", "_"},
        {"&bsol;", "\\"},
        {"&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;", "?"},
    };
    for (const Case& c : cases) {
        // The brackets show that the characters next to the reference are neither swallowed nor
        // changed.
        const std::string textDoc = std::string("<t>[") + c.reference + "]</t>";
        EXPECT_EQ(parseDocument(textDoc).events, (Events{"<t>", "text:[" + c.expected + "]", "</t>"})) << c.reference;
        const std::string valueDoc = std::string("<t v=\"[") + c.reference + "]\"/>";
        EXPECT_EQ(parseDocument(valueDoc).events, (Events{"<t v=[" + c.expected + "]/>"})) << c.reference;
    }
}

TEST(XmlReader, NamedCharacterTableHoldsEveryEntryOnce)
{
    // In ASCII order, to match the sorted result below. Comparing whole strings finds a missing
    // entry as well as a doubled one.
    const std::string expected = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
    std::string got;
    for (const XmlNamedChar& entry : kXmlNamedChars) {
        got += entry.character;
        const std::string doc = std::string("<t>&") + entry.name + ";</t>";
        // Event 0 is the start tag, event 1 the text.
        EXPECT_EQ(parseDocument(doc).events[1], std::string("text:") + entry.character) << entry.name;
    }
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

TEST(XmlReader, RejectsReferencesThatDoNotEndWithSemicolon)
{
    // An unknown name is tolerated, but a broken form is not: a capital X does not introduce
    // hexadecimal digits, g is not such a digit, and in "&lt&gt;" the second '&' stands where the
    // semicolon must be.
    for (const char* reference : {"&#X41;", "&amp ", "&#65 ", "&#x4g;", "&lt&gt;", "&"}) {
        const ParseResult r = parseDocument(std::string("<t>") + reference + "</t>");
        EXPECT_FALSE(r.ok) << reference;
        EXPECT_EQ(r.error, XmlMessages::kBadToken) << reference;
    }
}

TEST(XmlReader, UnreadableTextAtTheDocumentLevelEndsTheParseSuccessfully)
{
    // The parse stops at the bad reference and never reaches "<b/>", yet returns true. A caller
    // who wants to know that the document was read to its end must look at the message too.
    const ParseResult r = parseDocument("<a/>&#X41;<b/>");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.error, XmlMessages::kBadToken);
    EXPECT_EQ(r.events, (Events{"<a/>"}));
}

TEST(XmlReader, TextRunHoldsAtMost4093Characters)
{
    const std::string fits(4093, 'x');
    ParseResult r = parseDocument("<a>" + fits + "</a>");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.events, (Events{"<a>", "text:" + fits, "</a>"}));

    // Leading whitespace belongs to the run and counts against the limit.
    r = parseDocument("<a> " + std::string(4092, 'x') + "</a>");
    EXPECT_TRUE(r.ok);
    r = parseDocument("<a> " + fits + "</a>");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, XmlMessages::kCharDataTooLong);

    // A reference counts as the one character it stands for.
    r = parseDocument("<a>" + std::string(4092, 'x') + "&amp;</a>");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.events[1], "text:" + std::string(4092, 'x') + "&");

    r = parseDocument("<a>" + std::string(4094, 'x') + "</a>");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, XmlMessages::kCharDataTooLong);
    // A run that is too long is dropped as a whole and not delivered in part.
    EXPECT_EQ(r.events, (Events{"<a>", "!a"}));

    // At the document level the same run ends the parse with success and a message, as a bad
    // reference does there.
    r = parseDocument("<a/>" + std::string(4094, 'x') + "<b/>");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.error, XmlMessages::kCharDataTooLong);
    EXPECT_EQ(r.events, (Events{"<a/>"}));
}

TEST(XmlReader, CommentsAndInstructionsHoldAtMost4095Characters)
{
    // The limit counts the body alone, without the opening and closing marks.
    const std::string fits(4095, 'c');
    EXPECT_EQ(parseDocument("<!--" + fits + "-->").events, (Events{"comment:" + fits}));
    EXPECT_EQ(parseDocument("<?" + fits + "?>").events, (Events{"pi:" + fits}));

    const std::string over(4096, 'c');
    ParseResult r = parseDocument("<!--" + over + "-->");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, XmlMessages::kTooLongComment);
    r = parseDocument("<?" + over + "?>");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, XmlMessages::kTooLongProcessingInstruction);
}

TEST(XmlReader, StartTagTakesAtMost64Attributes)
{
    // Gives each attribute its own number as name suffix and value, so that a mixed-up pair would
    // show.
    const auto tagWith = [](int count) {
        std::string doc = "<a";
        for (int i = 0; i < count; ++i) {
            doc += " n" + std::to_string(i) + "='" + std::to_string(i) + "'";
        }
        return doc + "/>";
    };
    ParseResult r = parseDocument(tagWith(64));
    EXPECT_TRUE(r.ok);
    // Must hold before event 0 is read below.
    ASSERT_EQ(r.events.size(), 1u);
    // The spaces on both sides show that the first two pairs are in order and that more follow;
    // the "/>" below shows that 63 is the last.
    EXPECT_NE(r.events[0].find(" n0=0 n1=1 "), std::string::npos);
    EXPECT_NE(r.events[0].find(" n63=63/>"), std::string::npos);

    r = parseDocument(tagWith(65));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, XmlMessages::kTooManyAttributes);
    // The limit is noticed while the tag is being read, so the element is not reported with its
    // first 64 attributes.
    EXPECT_TRUE(r.events.empty());
}

TEST(XmlReader, NamesAndValuesShareTheScratchArea)
{
    // A name must leave room for its terminator in the 4096 bytes.
    ParseResult r = parseDocument("<" + std::string(4095, 'n') + "/>");
    EXPECT_TRUE(r.ok);
    r = parseDocument("<" + std::string(4096, 'n') + "/>");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, XmlMessages::kNameTooLong);

    // "a\0" takes 2 bytes, "v\0" 2 more: of the 4092 left, a value may fill all but the
    // last 3 bytes with characters, as a text run does with its 4096.
    r = parseDocument("<a v='" + std::string(4089, 'x') + "'/>");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.events, (Events{"<a v=" + std::string(4089, 'x') + "/>"}));
    r = parseDocument("<a v='" + std::string(4090, 'x') + "'/>");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, XmlMessages::kAttributeValueTooLong);

    // An attribute name that fills the area to its last byte leaves no room even for the
    // terminator of an empty value.
    r = parseDocument("<a " + std::string(4093, 'n') + "=''/>");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, XmlMessages::kAttributeValueTooLong);
    // "a" takes 2 bytes and the name 4093 with its terminator, 4095 together. The one byte left
    // holds the terminator of the empty value.
    r = parseDocument("<a " + std::string(4092, 'n') + "=''/>");
    EXPECT_TRUE(r.ok);
}

TEST(XmlReader, ZeroByteEndsTheDocumentOutsideCommentsAndInstructions)
{
    using namespace std::string_literals;
    // The s suffix keeps the bytes behind the zero, which a conversion from a plain literal would
    // drop. A digit from 0 to 7 must not directly follow \0, as it would become part of the
    // escape. In content a zero byte acts as the end of the input, so the open element fails
    // without a message. In a comment the recorded text ends there, but the parse goes on.
    checkCases({
        {"between two top-level elements", "<a/>\0<b/>"s, true, "", {"<a/>"}},
        {"inside an element's content", "<a>\0</a>"s, false, "", {"<a>", "!a"}},
        {"inside text of an element", "<a>xy\0z</a>"s, false, "", {"<a>", "text:xy", "!a"}},
        {"inside a comment", "<!--a\0b--><c/>"s, true, "", {"comment:a", "<c/>"}},
        {"inside a processing instruction", "<?p\0q?><c/>"s, true, "", {"pi:p", "<c/>"}},
        {"inside a value", "<a v='x\0'/>"s, false, XmlMessages::kNonClosedAttributeValue, {}},
        {"inside a start tag", "<a \0/>"s, false, XmlMessages::kNameNotLegal, {}},
    });
}

TEST(XmlReader, SequenceThatEndsCdataEndsTheTextRunAndIsSteppedOver)
{
    // The sequence splits a run into two events and leaves no trace of itself, so an element
    // holding nothing else gets no text event. Without its '>' it is plain text.
    checkCases({
        {"inside text", "<a>x]]>y</a>", true, "", {"<a>", "text:x", "text:y", "</a>"}},
        {"alone in an element", "<a>]]></a>", true, "", {"<a>", "</a>"}},
        {"repeated", "<a>]]>]]>z]]></a>", true, "", {"<a>", "text:z", "</a>"}},
        {"at the document level", "]]><b/>", true, "", {"<b/>"}},
        {"at the end of the input", "<a/>]]>", true, "", {"<a/>"}},
        {"cut short", "<a>]]</a>", true, "", {"<a>", "text:]]", "</a>"}},
        {"inside a value it is ordinary text", "<a v=']]>'/>", true, "", {"<a v=]]>/>"}},
    });
}

TEST(XmlReader, NestingBeyond32ElementsFailsWithAMessage)
{
    // Puts the given text inside depth elements of the same name.
    const auto nested = [](int depth, const std::string& innermost) {
        std::string doc;
        for (int i = 0; i < depth; ++i) {
            doc += "<e>";
        }
        doc += innermost;
        for (int i = 0; i < depth; ++i) {
            doc += "</e>";
        }
        return doc;
    };
    ParseResult r = parseDocument(nested(32, "text"));
    EXPECT_TRUE(r.ok);
    // 32 start tags, one text and 32 end tags make 65 events, with the text at index 32.
    EXPECT_EQ(r.events.size(), 65u);
    EXPECT_EQ(r.events[32], "text:text");

    r = parseDocument(nested(33, ""));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, XmlMessages::kTooDeeplyNested);
    // 32 start tags and 32 "!e": the 33rd element is refused before it is reported.
    EXPECT_EQ(r.events.size(), 64u);

    // A self-closing element one level too deep fails the same way.
    r = parseDocument(nested(32, "<e/>"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, XmlMessages::kTooDeeplyNested);

    // Depth is counted, not accumulated: many deep subtrees one after the other are fine.
    std::string wide = "<r>";
    for (int i = 0; i < 50; ++i) {
        // With the enclosing "<r>", each subtree reaches exactly the 32 permitted levels.
        wide += nested(31, "");
    }
    r = parseDocument(wide + "</r>");
    EXPECT_TRUE(r.ok) << r.error;
}

TEST(XmlReader, ZeroLengthMeansAZeroTerminatedString)
{
    // The length decides where the document ends: 0 reads up to the first zero byte, 4 covers
    // exactly "<a/>", and 3 cuts off the '>', so that the lone '/' is refused as a name.
    char buffer[] = "<a/>\0<b/>";
    RecordingReader reader(buffer, 0);
    EXPECT_TRUE(reader.parse());
    EXPECT_EQ(reader.events, (Events{"<a/>"}));

    RecordingReader withLength(buffer, 4);
    EXPECT_TRUE(withLength.parse());
    EXPECT_EQ(withLength.events, (Events{"<a/>"}));

    RecordingReader cut(buffer, 3);
    EXPECT_FALSE(cut.parse());
    EXPECT_STREQ(cut.errorText(), XmlMessages::kNameNotLegal);
}

TEST(XmlReader, NoBufferIsAnEmptyDocument)
{
    RecordingReader reader(nullptr, 0);
    // Can be asked before any parse, and gives the same 0 that marks the end of the input.
    EXPECT_EQ(reader.currentChar(), 0);
    EXPECT_TRUE(reader.parse());
    EXPECT_TRUE(reader.events.empty());
    EXPECT_EQ(reader.errorText(), nullptr);
}

TEST(XmlReader, ParseOfTheContentStopsAfterTheEndTag)
{
    // A handler may read an element's content itself and then go on at the same level.
    class Outer : public XmlReader {
    public:
        using XmlReader::XmlReader;
        bool onText(const char* text) override
        {
            texts.push_back(text);
            return true;
        }
        // For an element with content the handler must read that content itself: parse(name)
        // consumes everything up to and including the matching end tag, and its result is passed
        // on so that an inner failure stops the outer parse. A self-closing element has no end
        // tag, so parsing there would run into what follows it.
        bool onElement(const char* name, bool selfClosing, int, const char* const*, const char* const*) override
        {
            names.push_back(name);
            return selfClosing || parse(name);
        }
        std::vector<std::string> names, texts;
    };
    const std::string doc = "<a>1<b>2</b>3</a>4";
    Outer reader(doc.data(), doc.size());
    EXPECT_TRUE(reader.parse());
    EXPECT_EQ(reader.names, (std::vector<std::string>{"a", "b"}));
    // "2" is read by the call for b. That call returns behind "</b>", so "3" falls to the call for
    // a, and "4" to the document level.
    EXPECT_EQ(reader.texts, (std::vector<std::string>{"1", "2", "3", "4"}));
}
