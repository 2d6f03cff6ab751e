// Issuing, resolving and expiring handles, with the three registration styles, and the
// lock-free resolution of stream entities: an entity is never destroyed under a reader.
#include "common/handle_manager.h"
#include "support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

namespace {

using Tavelin::handle_manager;
using Tavelin::lazily_registered;
using Tavelin::makeReclaimed;
using Tavelin::owning_handle_manager;
using Tavelin::ReadSection;
using Tavelin::reclaimed_object;

// A plain object with one field, so a write made through invoke can be checked through another
// owner of the same object.
struct Widget {
    int value = 0;
};
// An empty second kind of object, used to show that handles are not shared between registries of
// different kinds.
struct Gadget {};

// Deriving from lazily_registered gives Streamed a handle(registry) member, whose caching is
// tested below.
struct Streamed : lazily_registered<Streamed> {};

// A handle this registry never issued answers UnknownHandle, while one it issued for an object
// that has since died answers ObjectExpired.
TEST(HandleRegistry, UnknownVersusExpired)
{
    owning_handle_manager<Widget> widgets;
    handle_manager<Gadget> gadgets;
    const unsigned long widget = widgets.adopt(std::make_shared<Widget>());
    // The temporary shared_ptr is the object's only owner, so by the next statement the gadget is
    // gone and its handle is already expired.
    const unsigned long gadget = gadgets.registerObject(std::make_shared<Gadget>()); // nobody owns it

    std::shared_ptr<Widget> found;
    EXPECT_EQ(widgets.resolve(widget, found), TVLError_None);
    EXPECT_EQ(widgets.resolve(0, found), TVLError_UnknownHandle);
    // Handles are multiples of 8, so this is well formed but was never issued by this registry.
    EXPECT_EQ(widgets.resolve(widget + 8, found), TVLError_UnknownHandle);
    EXPECT_EQ(widgets.resolve(gadget, found), TVLError_UnknownHandle) << "another kind's handle";

    std::shared_ptr<Gadget> gone;
    EXPECT_EQ(gadgets.resolve(gadget, gone), TVLError_ObjectExpired);
    // After an expired resolve the out-parameter is still null.
    EXPECT_EQ(gone, nullptr);
}

// Once its owner entry is gone, an issued handle stays known but expired: a second destroy and any
// invoke report ObjectExpired.
TEST(HandleRegistry, DestroyTwiceThenEveryUseIsExpired)
{
    owning_handle_manager<Widget> widgets;
    const unsigned long handle = widgets.adopt(std::make_shared<Widget>());
    EXPECT_EQ(widgets.destroy(handle), TVLError_None);
    EXPECT_EQ(widgets.destroy(handle), TVLError_ObjectExpired);
    // The lambda would return None, so the ObjectExpired result shows that the registry's own
    // error is what comes back.
    EXPECT_EQ(widgets.invoke(handle, [](Widget&) { return TVLError_None; }), TVLError_ObjectExpired);
}

TEST(HandleRegistry, DestroyWhileSharedKeepsTheObjectAndTheOtherOwners)
{
    owning_handle_manager<Widget> widgets;
    auto shared = std::make_shared<Widget>();
    const unsigned long held = widgets.adopt(shared); // an application would keep `shared`
    const unsigned long other = widgets.adopt(std::make_shared<Widget>());

    // destroy drops only the registry's own reference, and the caller's `shared` keeps the object
    // alive.
    EXPECT_EQ(widgets.destroy(held), TVLError_None);
    // Still alive through the other holder: calls keep working...
    EXPECT_EQ(widgets.invoke(held, [](Widget& w) { w.value = 7; return TVLError_None; }), TVLError_None);
    // The change made through invoke lands on the very object the caller holds.
    EXPECT_EQ(shared->value, 7);
    // ...and a second destroy finds no owner entry and must not remove anyone else's.
    EXPECT_EQ(widgets.destroy(held), TVLError_ObjectExpired);
    // The failed second destroy must leave the other adopted widget resolvable.
    EXPECT_EQ(widgets.invoke(other, [](Widget&) { return TVLError_None; }), TVLError_None);

    // Dropping the last outside owner ends the object, so its handle now reports expired.
    shared.reset();
    EXPECT_EQ(widgets.invoke(held, [](Widget&) { return TVLError_None; }), TVLError_ObjectExpired);
}

TEST(HandleRegistry, HandlesAreNeverReused)
{
    owning_handle_manager<Widget> widgets;
    std::set<unsigned long> seen;
    for (int i = 0; i < 200; ++i) {
        const unsigned long handle = widgets.adopt(std::make_shared<Widget>());
        EXPECT_TRUE(seen.insert(handle).second) << "handle issued twice";
        // Every handle is a multiple of 8, so a value such as handle + 1 is never an issued
        // handle.
        EXPECT_EQ(handle % 8, 0u);
        ASSERT_EQ(widgets.destroy(handle), TVLError_None);
    }
}

// registerObject does not look the object up: each call issues a fresh handle, and both handles
// lead to the same object.
TEST(HandleRegistry, RegisteringTwiceGivesTwoHandlesToOneObject)
{
    handle_manager<Widget> widgets;
    auto object = std::make_shared<Widget>();
    const unsigned long first = widgets.registerObject(object);
    const unsigned long second = widgets.registerObject(object);
    EXPECT_NE(first, second);
    std::shared_ptr<Widget> a, b;
    ASSERT_EQ(widgets.resolve(first, a), TVLError_None);
    ASSERT_EQ(widgets.resolve(second, b), TVLError_None);
    EXPECT_EQ(a, b);
}

// handle() registers the object on its first call and returns the same number afterwards. The
// registry does not own the object, so reset expires the handle.
TEST(HandleRegistry, LazyRegistrationCachesTheFirstHandle)
{
    handle_manager<Streamed> registry;
    auto object = std::make_shared<Streamed>();
    const unsigned long handle = object->handle(registry);
    EXPECT_EQ(object->handle(registry), handle);
    object.reset();
    std::shared_ptr<Streamed> gone;
    EXPECT_EQ(registry.resolve(handle, gone), TVLError_ObjectExpired);
}

// invokeOr calls the fallback only for handles never issued here. An expired handle returns
// ObjectExpired without calling it.
TEST(HandleRegistry, FallbackOnlyForHandlesThisRegistryNeverIssued)
{
    handle_manager<Widget> widgets;
    auto alive = std::make_shared<Widget>();
    const unsigned long live = widgets.registerObject(alive);
    const unsigned long expired = widgets.registerObject(std::make_shared<Widget>());
    int fallbacks = 0;
    auto fallback = [&] {
        ++fallbacks;
        return TVLError_NoData;
    };
    auto op = [](Widget&) { return TVLError_None; };

    EXPECT_EQ(widgets.invokeOr(live, op, fallback), TVLError_None);
    EXPECT_EQ(widgets.invokeOr(expired, op, fallback), TVLError_ObjectExpired);
    EXPECT_EQ(fallbacks, 0);
    // 12345 * 8 has the shape of a real handle but was never issued, so the fallback runs once and
    // its NoData becomes the result.
    EXPECT_EQ(widgets.invokeOr(12345 * 8, op, fallback), TVLError_NoData);
    EXPECT_EQ(fallbacks, 1);
}

TEST(HandleRegistry, ConcurrentRegistrationAndResolution)
{
    owning_handle_manager<Widget> widgets;
    const unsigned long first = widgets.adopt(std::make_shared<Widget>());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Threads 1 and 3 keep adopting and destroying widgets, while threads 0 and 2 keep
                // invoking the first widget, which must stay reachable throughout.
                if (t % 2) {
                    const unsigned long handle = widgets.adopt(std::make_shared<Widget>());
                    EXPECT_EQ(widgets.destroy(handle), TVLError_None);
                } else {
                    EXPECT_EQ(widgets.invoke(first, [](Widget&) { return TVLError_None; }), TVLError_None);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
}


// A stream entity that checks it is alive whenever it is read, and counts its deaths.
struct Entity : reclaimed_object, lazily_registered<Entity> {
    // Marks a living Entity. The destructor clears it, so a read that reaches a destroyed entity
    // reports NoData instead of None.
    static constexpr uint32_t kAlive = 0xA11FE;
    // deaths is an optional counter. child lets one entity own another, so that destruction
    // cascades.
    explicit Entity(std::atomic<int>* deaths = nullptr, std::shared_ptr<Entity> child = nullptr)
        : deaths(deaths), child(std::move(child))
    {
    }
    ~Entity()
    {
        canary = 0;
        if (deaths) deaths->fetch_add(1);
    }
    std::atomic<int>* deaths;
    std::shared_ptr<Entity> child;
    uint32_t canary = kAlive;
};

// Maps a read to None for a live entity, NoData for a destroyed one that was still reached, or the
// registry's own error for an unknown or expired handle.
ETVLError readCanary(handle_manager<Entity>& registry, uint64_t handle)
{
    return registry.invoke(handle, [](Entity& e) { return e.canary == Entity::kAlive ? TVLError_None : TVLError_NoData; });
}

TEST(EntityRegistry, ExpiresWithItsLastOwnerAndDiesAfterTheReadersLeave)
{
    handle_manager<Entity> registry;
    std::atomic<int> deaths{0};
    auto entity = makeReclaimed<Entity>(&deaths);
    const uint64_t handle = entity->handle(registry);
    EXPECT_EQ(entity->handle(registry), handle);
    EXPECT_EQ(readCanary(registry, handle), TVLError_None);
    EXPECT_EQ(readCanary(registry, handle + 8), TVLError_UnknownHandle) << "issued by nobody yet";
    // A value one above a real handle is not a multiple of 8, so it is unknown.
    EXPECT_EQ(readCanary(registry, handle + 1), TVLError_UnknownHandle);

    // Another thread is inside a read section when the owner lets go: the handle
    // answers "expired" at once, but the entity lives until that section ends.
    std::atomic<bool> inside{false}, leave{false};
    // The reader keeps a ReadSection open while it spins, which keeps any entity retired meanwhile
    // from being destroyed.
    std::thread reader([&] {
        ReadSection section;
        inside = true;
        while (!leave) std::this_thread::yield();
    });
    // Waiting until the section is open before letting go makes sure the release happens under a
    // reader.
    ASSERT_TRUE(Tavelin::test::WaitUntil([&] { return inside.load(); }));
    entity.reset();
    EXPECT_EQ(readCanary(registry, handle), TVLError_ObjectExpired);
    std::shared_ptr<Entity> strong;
    EXPECT_EQ(registry.resolve(handle, strong), TVLError_ObjectExpired);
    EXPECT_EQ(deaths.load(), 0) << "destroyed under a reader";
    // The released entity is counted as retired but waiting, held back by the one open section.
    EXPECT_EQ(Tavelin::retiredObjectsWaiting(), 1u);
    leave = true;
    // The section ends when the reader's lambda returns, and that is what reclaims the entity.
    reader.join();
    EXPECT_EQ(deaths.load(), 1) << "the reader's leaving reclaims it";
    EXPECT_EQ(Tavelin::retiredObjectsWaiting(), 0u);
}

TEST(EntityRegistry, EntitiesDyingInsideASectionOrInADestructorAreAllReclaimed)
{
    handle_manager<Entity> registry;
    std::atomic<int> deaths{0};
    // A parent owns a child, which owns a grandchild. All three share one deaths counter, so 3
    // means the whole chain died.
    auto parent = makeReclaimed<Entity>(&deaths, makeReclaimed<Entity>(&deaths, makeReclaimed<Entity>(&deaths)));
    const uint64_t handle = parent->handle(registry);
    {
        ReadSection section; // an operation that drops what it reads
        EXPECT_EQ(readCanary(registry, handle), TVLError_None);
        parent.reset();
        // Inside the open section the dropped parent is only retired, so nothing has died yet.
        EXPECT_EQ(deaths.load(), 0);
    }
    // The parent's destructor drops the child, whose destructor drops the grandchild.
    EXPECT_EQ(deaths.load(), 3);
    EXPECT_EQ(Tavelin::retiredObjectsWaiting(), 0u);
}

// At exit the registries go before the applications that own entities.
TEST(EntityRegistry, AnEntityMayOutliveItsRegistry)
{
    std::atomic<int> deaths{0};
    auto entity = makeReclaimed<Entity>(&deaths);
    {
        // The registry is destroyed while the entity still carries a handle it issued.
        handle_manager<Entity> registry;
        EXPECT_NE(entity->handle(registry), 0u);
    }
    // Releasing the entity after its registry has gone must neither touch the freed table nor keep
    // the entity from dying.
    entity.reset(); // must not mark a slot of the freed table (ASan)
    EXPECT_EQ(deaths.load(), 1);
}

TEST(EntityRegistry, RacingFirstHandlesAgree)
{
    handle_manager<Entity> registry;
    for (int round = 0; round < 50; ++round) {
        auto entity = makeReclaimed<Entity>();
        uint64_t handles[2] = {};
        // Both threads may be the first caller of handle(), so the two calls race to register the
        // same entity.
        std::thread a([&] { handles[0] = entity->handle(registry); });
        std::thread b([&] { handles[1] = entity->handle(registry); });
        a.join();
        b.join();
        // Both racing calls must produce one handle, and that handle must resolve to the live
        // entity.
        ASSERT_EQ(handles[0], handles[1]);
        EXPECT_EQ(readCanary(registry, handles[0]), TVLError_None);
    }
}

// Two threads read entities without pause while a third makes and drops them: every
// read finds a live entity or "expired", never a destroyed one (ASan, TSan).
TEST(EntityRegistry, ReadersNeverSeeADestroyedEntity)
{
    handle_manager<Entity> registry;
    constexpr int kSlots = 16;
    // Zero marks a slot not yet filled, and the readers skip it.
    std::atomic<uint64_t> handles[kSlots] = {};
    std::atomic<bool> stop{false};
    std::atomic<int> deaths{0};
    std::atomic<long> reads{0}, broken{0};
    auto reader = [&] {
        while (!stop) {
            for (auto& handle : handles) {
                const uint64_t h = handle.load();
                if (!h) continue;
                const ETVLError result = readCanary(registry, h);
                // NoData from a cleared canary, or an UnknownHandle, counts as broken. Only a live
                // read or ObjectExpired is acceptable.
                if (result != TVLError_None && result != TVLError_ObjectExpired) ++broken;
                ++reads;
            }
        }
    };
    std::thread r1(reader), r2(reader);
    std::vector<std::shared_ptr<Entity>> owners(kSlots);
    int made = 0;
    for (int i = 0; i < 3000; ++i) {
        const int slot = i % kSlots;
        owners[slot] = makeReclaimed<Entity>(&deaths); // the previous one dies here
        // Until this store, a reader may still load the previous handle, whose entity was just
        // dropped; that read must answer expired.
        handles[slot] = owners[slot]->handle(registry);
        ++made;
    }
    // Clearing the owners drops the last 16 entities.
    owners.clear();
    // Lets the readers do real work against the dying entities. The result is not checked, so a
    // slow run does not fail here.
    Tavelin::test::WaitUntil([&] { return reads.load() > 1000; });
    stop = true;
    r1.join();
    r2.join();
    EXPECT_EQ(broken.load(), 0);
    // made is 3000 by now, and each entity must be counted exactly once after the readers stop.
    EXPECT_EQ(deaths.load(), made) << "every entity is reclaimed once its readers are gone";
    EXPECT_EQ(Tavelin::retiredObjectsWaiting(), 0u);
}

} // namespace
