// The handle over the library's reference counting: each handle gives back exactly the
// reference it holds, once, however its scope ends.

#include "gui/CReferenceCounted.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

class Counted;

struct Watch {
    int destroyed = 0;
    // Set at destruction: whether the handle below no longer named the object by then.
    const CReference<Counted>* handle = nullptr;
    bool handleEmptyAtDestruction = false;
};

class Counted : public CReferenceCounted {
public:
    explicit Counted(Watch& watch) : watch(watch) {}
    ~Counted() override
    {
        ++watch.destroyed;
        if (watch.handle)
            watch.handleEmptyAtDestruction = !*watch.handle;
    }

private:
    Watch& watch;
};

}

TEST(CReference, AdoptedObjectIsReleasedOnceWhenTheHandleGoes)
{
    Watch watch;
    {
        const auto handle = CReference<Counted>::adopt(new Counted(watch));
        EXPECT_EQ(handle->referenceCount(), 1);
    }
    EXPECT_EQ(watch.destroyed, 1);
}

TEST(CReference, SharedObjectKeepsTheCallersReference)
{
    Watch watch;
    auto* object = new Counted(watch);
    {
        const auto handle = CReference<Counted>::share(object);
        EXPECT_EQ(object->referenceCount(), 2);
    }
    EXPECT_EQ(object->referenceCount(), 1);
    EXPECT_EQ(watch.destroyed, 0);
    object->release();
    EXPECT_EQ(watch.destroyed, 1);
}

TEST(CReference, MovedReferenceIsGivenBackByItsLastHolderOnly)
{
    Watch watch;
    auto first = CReference<Counted>::adopt(new Counted(watch));
    CReference<Counted> second;
    second = std::move(first);
    EXPECT_FALSE(first);
    CReference<Counted> third(std::move(second));
    EXPECT_FALSE(second);
    first.reset();
    second.reset();
    EXPECT_EQ(third->referenceCount(), 1);
    EXPECT_EQ(watch.destroyed, 0);

    // Assigning over a held reference gives that one back.
    Watch other;
    third = CReference<Counted>::adopt(new Counted(other));
    EXPECT_EQ(watch.destroyed, 1);
    EXPECT_EQ(other.destroyed, 0);
    third.reset();
    EXPECT_EQ(other.destroyed, 1);
}

// What the release sets off (a destructor that looks back at its holder, say) must find the
// handle already empty, never naming a half-destroyed object.
TEST(CReference, ResetLetsGoBeforeTheReleaseRuns)
{
    Watch watch;
    CReference<Counted> handle = CReference<Counted>::adopt(new Counted(watch));
    watch.handle = &handle;
    handle.reset();
    EXPECT_EQ(watch.destroyed, 1);
    EXPECT_TRUE(watch.handleEmptyAtDestruction);
}
