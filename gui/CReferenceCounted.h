#pragma once

#include <cstdint>

// Base of every library object with a shared lifetime. The creator owns the first
// reference; the last release destroys the object through its virtual destructor.
class CReferenceCounted {
public:
    CReferenceCounted() = default;
    CReferenceCounted(const CReferenceCounted&) = delete;
    CReferenceCounted& operator=(const CReferenceCounted&) = delete;

    virtual ~CReferenceCounted() = default;

    void retain() { ++referenceCount_; }

    void release()
    {
        if (--referenceCount_ == 0)
            delete this;
    }

    int32_t referenceCount() const { return referenceCount_; }

private:
    int32_t referenceCount_ = 1;
};
