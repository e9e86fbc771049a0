/*
 * Parses skin text through a temporary builder whose finished tree becomes the document.
 */
#include "editor/Skin.h"

#include "editor/SkinXmlReader.h"

Skin* Skin::shared_ = nullptr;

Skin::Skin() = default;

Skin::~Skin()
{
    root.reset();
    // A skin that is not the shared one must leave the pointer alone.
    if (shared_ == this) {
        shared_ = nullptr;
    }
}

bool Skin::parse(const char* buffer, std::size_t length)
{
    SkinTreeBuilder builder;
    SkinXmlReader reader(buffer, length, builder);
    if (!reader.parse()) {
        return false; // the builder destroys the new tree
    }
    root = builder.takeRoot();
    return true;
}
