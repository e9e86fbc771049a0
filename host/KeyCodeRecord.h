#pragma once
// A key event as the dispatcher hands it to the editor.

#include <cstddef>
#include <cstdint>

struct KeyCodeRecord {
    int32_t keyCharacter;
    uint8_t keyVirtual;
    uint8_t keyModifiers;
    uint8_t spareBytes[2];
};
static_assert(sizeof(KeyCodeRecord) == 8);
static_assert(offsetof(KeyCodeRecord, keyVirtual) == 4);
static_assert(offsetof(KeyCodeRecord, keyModifiers) == 5);
