#pragma once

#include "editor/SkinNode.h"

#include "gui/CReferenceCounted.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// The skin document: the tree read from the skin's XML text, shared by every open editor of
// the module and reference counted. It keeps its document until a new one has been read in
// full, so a failed reading changes nothing.
class CFrame;
class CViewContainer;
class GuiEditorBase;
class SkinCallbacks;

class Skin : public CReferenceCounted {
public:
    Skin();
    // Destroys the document and, when this is the shared skin, clears the shared pointer so
    // that the next editor loads the skin again.
    ~Skin() override;

    // Reads raw-data resource `resourceId` of the plug-in module and parses it. Windows build
    // only: defined with the module resources.
    bool loadFromResource(int32_t resourceId);

    // Builds a new document from the text (a length of 0 means a zero-terminated string) and,
    // on success, puts it in place of the old one.
    bool parse(const char* buffer, std::size_t length);

    // The document root, or nullptr when no document was read.
    SkinDocumentRoot* documentRoot() const { return root.get(); }

    // Building views from the document; Windows build only, with the view library.
    // A new frame with its own window in `parentWindow`, filled from the template; nullptr
    // when there is no document or no such template. The caller owns the frame.
    CFrame* createFrame(const char* templateName, SkinCallbacks* callbacks, void* parentWindow, GuiEditorBase* editor);
    // The views of the node's children, in document order, into the parent.
    void buildChildren(SkinNode* node, CViewContainer* parentView, SkinCallbacks* callbacks);
    // Makes, configures and adds the node's view, if it makes one; returns the container
    // whose content is to be built next, or nullptr.
    CViewContainer* createView(SkinNode* node, CViewContainer* parentView, SkinCallbacks* callbacks);

    // The skin shared by the module's editors while any is open, or nullptr. The pointer holds
    // no reference of its own: each editor holds one.
    static Skin* shared() { return shared_; }
    static void setShared(Skin* skin) { shared_ = skin; }

private:
    std::unique_ptr<SkinDocumentRoot> root;

    static Skin* shared_;
};
