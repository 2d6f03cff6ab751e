// The latest-only package cache over any list of package kinds: one slot per kind, the
// newest package kept, every slot taken by one hand-over in declaration order, and
// packages of kinds a handler does not take dropped rather than kept.
#include "application/package_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Tavelin;

// Three package kinds that carry only an id. Cache lists them Red, Green, Blue, and that order is
// the slot order a hand-over follows.
struct Red {
    int id;
};
struct Green {
    int id;
};
struct Blue {
    int id;
};

using Cache = PackageCacheImpl<Red, Green, Blue>;

// Builds a shared const package of the given kind, the form cache() and the handlers take.
template <class Kind>
std::shared_ptr<const Kind> make(int id)
{
    return std::make_shared<const Kind>(Kind{id});
}

// Takes red and blue packages only; records what it is handed, in order.
class RedBlueHandler final : public PackageHandler<Red>, public PackageHandler<Blue> {
public:
    void operator()(const std::shared_ptr<const Red>& package) override
    {
        seen.push_back("red " + std::to_string(package->id));
    }
    void operator()(const std::shared_ptr<const Blue>& package) override
    {
        seen.push_back("blue " + std::to_string(package->id));
    }
    // Each entry is the kind and the id, in call order, so one vector comparison checks both the
    // order and the content of a hand-over.
    std::vector<std::string> seen;
};

TEST(PackageCache, HandsTheNewestOfEachKindInSlotOrderOnce)
{
    Cache cache;
    // Starts at -1 so the next check can show that an empty cache leaves the value as it was.
    double time = -1;
    EXPECT_FALSE(cache.peekEventTime(time, nullptr));
    EXPECT_EQ(time, -1) << "nothing stored, nothing written";

    // Blue is stored before red, yet the hand-over below yields red first, because order comes
    // from the kind list and not from arrival. Blue 2 then replaces blue 1 in the single blue
    // slot.
    cache.cache(make<Blue>(1));
    cache.cache(make<Red>(1));
    cache.cache(make<Blue>(2)); // replaces blue 1
    ASSERT_TRUE(cache.peekEventTime(time, nullptr));
    EXPECT_GE(time, 0);

    RedBlueHandler handler;
    // handle reports true because at least one slot was filled.
    EXPECT_TRUE(cache.handle(handler));
    EXPECT_EQ(handler.seen, (std::vector<std::string>{"red 1", "blue 2"}));
    EXPECT_FALSE(cache.peekEventTime(time, nullptr)) << "a hand-over empties every slot";
    handler.seen.clear();
    // A second hand-over finds every slot empty, so the handler is called for nothing.
    cache.handle(handler);
    EXPECT_TRUE(handler.seen.empty());
}

TEST(PackageCache, KindsAHandlerDoesNotTakeAreDroppedNotKept)
{
    Cache cache;
    auto green = make<Green>(7);
    // The weak_ptr observes without owning. After the move, the cache holds the only strong
    // reference, so expired() after handle proves the unhandled green package was released.
    std::weak_ptr<const Green> watch = green;
    cache.cache(std::move(green));
    RedBlueHandler handler;
    cache.handle(handler);
    EXPECT_TRUE(handler.seen.empty());
    EXPECT_TRUE(watch.expired()) << "the cache must not hold a package nobody takes";
    double time = 0;
    EXPECT_FALSE(cache.peekEventTime(time, nullptr));
}

TEST(PackageCache, CountsTheFirstFilledSlot)
{
    // Each kind returns a distinct value, so the result shows which slot countEvents stopped at.
    struct Counter {
        uint64_t operator()(const std::shared_ptr<const Red>&) { return 10; }
        uint64_t operator()(const std::shared_ptr<const Green>&) { return 20; }
        uint64_t operator()(const std::shared_ptr<const Blue>&) { return 30; }
    } counter;
    // Expected is the value of the first filled slot in Red, Green, Blue order, or 0 when no slot
    // is filled. For "green and blue", green's 20 wins even though blue is stored first.
    const struct {
        const char* name;
        bool red, green, blue;
        uint64_t expected;
    } cases[] = {
        {"empty", false, false, false, 0},
        {"blue only", false, false, true, 30},
        {"green and blue", false, true, true, 20},
        {"all three", true, true, true, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cache cache;
        // Slots are filled in reverse slot order, so a result that followed arrival order would
        // differ.
        if (c.blue) cache.cache(make<Blue>(0));
        if (c.green) cache.cache(make<Green>(0));
        if (c.red) cache.cache(make<Red>(0));
        EXPECT_EQ(cache.countEvents(counter), c.expected);
        double time = 0;
        EXPECT_EQ(cache.peekEventTime(time, nullptr), c.expected != 0) << "counting consumes nothing";
    }
}

TEST(PackageCache, CreateEventCacheKeepsAnExistingCache)
{
    // With no argument it makes a new cache. Given an existing cache, it returns that same
    // pointer.
    const auto made = Cache::createEventCache();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Cache::createEventCache(made), made);
}

} // namespace
