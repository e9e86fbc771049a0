#include "editor/SkinValues.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

// The whitespace a C scanning format skips before a number.
bool isScanSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// One "%d" at `text`; on success `text` moves past the number. Saturating rather than
// overflowing keeps an absurd number in a skin from being undefined, and makes both builds
// read it the same.
bool scanInteger(const char*& text, int32_t& value)
{
    const char* p = text;
    while (isScanSpace(*p)) {
        ++p;
    }
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') {
        ++p;
    }
    if (!isDigit(*p)) {
        return false;
    }
    constexpr int64_t kLimit = int64_t(INT32_MAX) + 1;
    int64_t magnitude = 0;
    for (; isDigit(*p); ++p) {
        if (magnitude < kLimit) {
            magnitude = magnitude * 10 + (*p - '0');
        }
    }
    if (magnitude > kLimit) {
        magnitude = kLimit;
    }
    const int64_t signedValue = negative ? -magnitude : magnitude;
    value = static_cast<int32_t>(signedValue > INT32_MAX ? INT32_MAX : signedValue);
    text = p;
    return true;
}

// Up to `count` integers separated by single commas, as "%d,%d,..." reads them; the ones
// that are not reached stay as they are.
void scanIntegerList(const char* text, int32_t* values, int count)
{
    for (int i = 0; i < count; ++i) {
        if (i > 0) {
            if (*text != ',') {
                return;
            }
            ++text;
        }
        if (!scanInteger(text, values[i])) {
            return;
        }
    }
}

template <std::size_t N>
int32_t indexOf(const char* const (&table)[N], const char* name)
{
    if (name == nullptr) {
        return -1;
    }
    for (std::size_t i = 0; i < N; ++i) {
        if (std::strcmp(table[i], name) == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

} // namespace

int32_t skinKindOfElement(const char* name)
{
    const int32_t index = indexOf(kSkinElementNames, name);
    return index < 0 ? kSkinOther : index;
}

int32_t skinFontIndex(const char* name)
{
    return indexOf(kSkinFontNames, name);
}

bool scanSkinInteger(const char* text, int32_t& value)
{
    return text != nullptr && scanInteger(text, value);
}

bool scanSkinNumber(const char* text, float& value)
{
    if (text == nullptr) {
        return false;
    }
    const char* p = text;
    while (isScanSpace(*p)) {
        ++p;
    }
    // from_chars takes a minus sign but no plus sign; a C scan takes either, once.
    if (*p == '+') {
        ++p;
        if (*p == '-' || *p == '+') {
            return false;
        }
    }
    float parsed = 0.0f;
    const std::from_chars_result result = std::from_chars(p, p + std::strlen(p), parsed);
    if (result.ec != std::errc()) {
        return false;
    }
    value = parsed;
    return true;
}

CRectangle scanSkinRectangle(const char* text)
{
    int32_t v[4] = {0, 0, 0, 0};
    if (text != nullptr) {
        scanIntegerList(text, v, 4);
    }
    // Saturating, so that an absurd rectangle still has right - left and bottom - top in range.
    const auto add = [](int32_t a, int32_t b) {
        const int64_t sum = int64_t(a) + int64_t(b);
        return static_cast<int32_t>(sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : sum);
    };
    return CRectangle(v[0], v[1], add(v[0], v[2]), add(v[1], v[3]));
}

CPosition scanSkinPoint(const char* text)
{
    int32_t v[2] = {0, 0};
    if (text != nullptr) {
        scanIntegerList(text, v, 2);
    }
    return CPosition(v[0], v[1]);
}

bool scanSkinColour(const char* text, CColor& colour)
{
    if (text == nullptr) {
        return false;
    }
    if (text[0] == '#' && std::strlen(text) >= 7) {
        char numberSign = 0;
        unsigned red = 0;
        unsigned green = 0;
        unsigned blue = 0;
        std::sscanf(text, "%c%2x%2x%2x", &numberSign, &red, &green, &blue);
        colour = CColor(uint8_t(red), uint8_t(green), uint8_t(blue), 255);
        return true;
    }
    for (const SkinNamedColour& named : kSkinNamedColours) {
        if (std::strcmp(named.name, text) == 0) {
            colour = named.colour;
            return true;
        }
    }
    return false;
}

bool skinFlagHolds(const char* text, const char* flag)
{
    return text != nullptr && std::strstr(text, flag) != nullptr;
}
