// libFuzzer target: any bytes through the XML reader, descending into every element as the
// skin reader does. Out-of-bounds reads, stalls and sanitizer reports are the failures.

#include "editor/XmlReader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class DescendingReader : public XmlReader {
public:
    using XmlReader::XmlReader;

    bool onText(const char* text) override
    {
        checksum += std::strlen(text);
        return true;
    }

    bool onComment(const char* text) override
    {
        checksum += std::strlen(text);
        return true;
    }

    bool onElement(const char* name, bool selfClosing, int count, const char* const* names,
                   const char* const* values) override
    {
        checksum += std::strlen(name);
        for (int i = 0; i < count; ++i) {
            checksum += std::strlen(names[i]) + std::strlen(values[i]);
        }
        return selfClosing || parse(name);
    }

    std::size_t checksum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    // A length of 0 would mean a zero-terminated string, which fuzz input is not.
    if (size == 0) {
        return 0;
    }
    DescendingReader reader(reinterpret_cast<const char*>(data), size);
    reader.parse();
    return 0;
}
