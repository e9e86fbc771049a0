/*
 * Copies an element's attributes into one flat list and searches it linearly by name.
 */
#include "editor/SkinAttributes.h"

#include <cstring>

SkinAttributes::SkinAttributes(int32_t count, const char* const* names, const char* const* values)
{
    strings.reserve(static_cast<std::size_t>(count) * 2);
    for (int32_t i = 0; i < count; ++i) {
        strings.emplace_back(names[i]);
        strings.emplace_back(values[i]);
    }
}

const char* SkinAttributes::value(const char* name) const
{
    // Steps by pairs: with two attributes the names are at 0 and 2, so a value is never compared.
    for (std::size_t i = 0; i + 1 < strings.size(); i += 2) {
        if (std::strcmp(strings[i].c_str(), name) == 0) {
            return strings[i + 1].c_str();
        }
    }
    return nullptr;
}
