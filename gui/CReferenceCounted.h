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

// Holds one reference to a library object and gives it back when it goes, so that a scope's
// object is released on every way out. adopt takes over a reference the caller already owns
// (a new object's first one); share takes one of its own.
template <class T>
class CReference {
public:
    CReference() = default;
    CReference(const CReference&) = delete;
    CReference& operator=(const CReference&) = delete;
    CReference(CReference&& other) noexcept : object(other.object) { other.object = nullptr; }
    CReference& operator=(CReference&& other) noexcept
    {
        if (this != &other) {
            reset();
            object = other.object;
            other.object = nullptr;
        }
        return *this;
    }
    ~CReference() { reset(); }

    static CReference adopt(T* object) { return CReference(object); }
    static CReference share(T* object)
    {
        if (object)
            object->retain();
        return CReference(object);
    }

    T* get() const { return object; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }

    // Gives the reference back now. The handle lets go first, so whatever the release sets off
    // finds it empty.
    void reset()
    {
        T* object = this->object;
        this->object = nullptr;
        if (object)
            object->release();
    }

private:
    explicit CReference(T* object) : object(object) {}

    T* object = nullptr;
};
