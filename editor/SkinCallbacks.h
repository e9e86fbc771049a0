#pragma once
// What the skin builder asks of the editor it builds for: the tags of control names, the
// listener of every control, views the editor makes itself, a last word on each view before
// it is added, and the conditions of variant groups. The builder knows nothing else of the
// editor.

#include <cstdint>

class CValueListener;
class CView;
class SkinDocumentRoot;
class SkinNode;

class SkinCallbacks {
public:
    // The tag a control with this skin name gets; -1 for none.
    virtual int32_t tagForName(const char* name) = 0;
    // The listener every control built here reports to.
    virtual CValueListener* valueListener() = 0;
    // The view of a "view" element, when the editor makes it itself; the root is there for
    // bitmap lookups. The element's children are then not built.
    virtual CView* createCustomView(SkinNode*, SkinDocumentRoot*) { return nullptr; }
    // Called for every view made or got; the view returned is the one added to the parent,
    // and none adds nothing.
    virtual CView* viewCreated(CView* view, SkinNode*) { return view; }
    // Whether a "variant" with this "condition" is built.
    virtual bool conditionHolds(const char*) { return false; }

protected:
    // Never deleted through this interface: the editor that implements it owns itself.
    ~SkinCallbacks() = default;
};
