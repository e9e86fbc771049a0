#pragma once
// Counts the graphics objects one loaded module creates and frees, by redirecting the module's
// own imports of the creating and freeing functions (its import address table) to counting
// stand-ins that call the real ones. Wine's GetGuiResources always answers 0, so a leak check
// needs its own ledger. One ledger may exist at a time; it restores the imports when destroyed.

#include <windows.h>

#include <cstddef>

class ModuleGdiLedger {
public:
    explicit ModuleGdiLedger(HMODULE module);
    ~ModuleGdiLedger();
    ModuleGdiLedger(const ModuleGdiLedger&) = delete;
    ModuleGdiLedger& operator=(const ModuleGdiLedger&) = delete;

    // How many imports were redirected; 0 means the module imports none of them.
    std::size_t redirectedImports() const { return redirected; }

    // Objects made by the module and not yet freed: brushes, pens, fonts, regions, bitmaps
    // (made or loaded from resources) and memory device contexts.
    std::size_t liveObjects() const;
    // Of those, the bitmaps loaded from the module's resources.
    std::size_t liveResourceBitmaps() const;
    // Device contexts of windows taken and not given back.
    std::size_t heldWindowContexts() const;

private:
    struct Patch {
        void** slot;
        void* original;
    };
    static constexpr std::size_t kMaxPatches = 32;
    Patch patches[kMaxPatches] = {};
    std::size_t redirected = 0;
};
