#pragma once

#include "gui/CReferenceCounted.h"

#include <cstdint>
#include <string>
#include <vector>

// The attributes of one skin element, copied out of the reader's scratch area: names and
// values alternating in document order. Shared by reference count; created holding one.
class SkinAttributes : public CReferenceCounted {
public:
    SkinAttributes(int32_t count, const char* const* names, const char* const* values);

    // Twice the number of attributes.
    int32_t stringCount() const { return static_cast<int32_t>(strings.size()); }
    const char* string(int32_t index) const { return strings[static_cast<std::size_t>(index)].c_str(); }

    // The value of the first attribute of that name, or nullptr.
    const char* value(const char* name) const;

private:
    std::vector<std::string> strings;
};
