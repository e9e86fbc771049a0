#pragma once

#include "editor/XmlReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Records every event as a line of text and descends into each element as the contract asks.
class RecordingReader : public XmlReader {
public:
    using XmlReader::XmlReader;

    bool onText(const char* text) override
    {
        events.push_back(std::string("text:") + text);
        return textResult;
    }

    bool onComment(const char* text) override
    {
        events.push_back(std::string("comment:") + text);
        return false; // not looked at
    }

    bool onProcessingInstruction(const char* text) override
    {
        events.push_back(std::string("pi:") + text);
        return false; // not looked at
    }

    bool onElement(const char* name, bool selfClosing, int count, const char* const* names,
                   const char* const* values) override
    {
        std::string e = std::string("<") + name;
        for (int i = 0; i < count; ++i) {
            e += std::string(" ") + names[i] + "=" + values[i];
        }
        e += selfClosing ? "/>" : ">";
        events.push_back(e);
        if (!elementResult) {
            return false;
        }
        if (selfClosing) {
            return true;
        }
        const bool ok = parse(name);
        // The start tag's strings must have survived the reading of the content.
        std::string after = std::string("<") + name;
        for (int i = 0; i < count; ++i) {
            after += std::string(" ") + names[i] + "=" + values[i];
        }
        after += ">";
        EXPECT_EQ(after, e) << "start tag strings changed while the content was read";
        // "</a>" when the content was read to its end tag, "!a" when reading it failed.
        events.push_back((ok ? std::string("</") + name + ">" : std::string("!") + name));
        return ok;
    }

    std::vector<std::string> events;
    bool textResult = true;
    bool elementResult = true;
};
