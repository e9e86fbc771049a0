#pragma once

#include "gui/CReferenceCounted.h"

#include <windows.h>
#include <objidl.h>

#include <cstdint>

// Item types of dropped data.
inline constexpr int32_t kDragItemFile = 0;
inline constexpr int32_t kDragItemText = 1;
inline constexpr int32_t kDragItemNone = -1;

// The data of a drag over the frame's window: one text, or the dropped files (shell
// links resolved to their targets), read one item at a time.
class CDragData : public CReferenceCounted {
public:
    // The data object is not retained: it lives as long as the drag.
    explicit CDragData(IDataObject* dataObject);
    ~CDragData() override;

    int32_t itemCount() const { return itemCount_; }
    // The next item's text (valid until the next call), or none; size in bytes and
    // type come back through the out arguments.
    const char* nextItem(int32_t& size, int32_t& type);
    const char* rewind(int32_t& size, int32_t& type);

private:
    void freeText();

    IDataObject* dataObject = nullptr;
    int32_t itemCount_ = 0;
    int32_t nextIndex = 0;
    char* text = nullptr;
};

// A shell link's target in its short form, or false when any step fails.
bool resolveShellLink(const char* linkPath, char* target, uint32_t targetBytes);
