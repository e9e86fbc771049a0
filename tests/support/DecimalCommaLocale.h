#pragma once
// Hosts may set a locale whose decimal mark is a comma; what the effect reads and writes must not
// follow it.

#include <clocale>

// Sets LC_NUMERIC to a decimal-comma locale this machine has and answers its name, or null when
// it has none. The caller sets "C" back.
inline const char* useDecimalCommaLocale()
{
    const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "German_Germany.1252", "German"};
    for (const char* name : names)
        if (std::setlocale(LC_NUMERIC, name))
            return name;
    return nullptr;
}
