// Issuing, resolving and expiring handles, with the three registration styles.
#include "common/handle_manager.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace {

using Tavelin::handle_manager;
using Tavelin::lazily_registered;
using Tavelin::owning_handle_manager;

struct Widget {
    int value = 0;
};
struct Gadget {};

struct Streamed : lazily_registered<Streamed> {};

TEST(HandleRegistry, UnknownVersusExpired)
{
    owning_handle_manager<Widget> widgets;
    handle_manager<Gadget> gadgets;
    const unsigned long widget = widgets.adopt(std::make_shared<Widget>());
    const unsigned long gadget = gadgets.registerObject(std::make_shared<Gadget>()); // nobody owns it

    std::shared_ptr<Widget> found;
    EXPECT_EQ(widgets.resolve(widget, found), TVLError_None);
    EXPECT_EQ(widgets.resolve(0, found), TVLError_UnknownHandle);
    EXPECT_EQ(widgets.resolve(widget + 8, found), TVLError_UnknownHandle);
    EXPECT_EQ(widgets.resolve(gadget, found), TVLError_UnknownHandle) << "another kind's handle";

    std::shared_ptr<Gadget> gone;
    EXPECT_EQ(gadgets.resolve(gadget, gone), TVLError_ObjectExpired);
    EXPECT_EQ(gone, nullptr);
}

TEST(HandleRegistry, DestroyTwiceThenEveryUseIsExpired)
{
    owning_handle_manager<Widget> widgets;
    const unsigned long handle = widgets.adopt(std::make_shared<Widget>());
    EXPECT_EQ(widgets.destroy(handle), TVLError_None);
    EXPECT_EQ(widgets.destroy(handle), TVLError_ObjectExpired);
    EXPECT_EQ(widgets.invoke(handle, [](Widget&) { return TVLError_None; }), TVLError_ObjectExpired);
}

TEST(HandleRegistry, DestroyWhileSharedKeepsTheObjectAndTheOtherOwners)
{
    owning_handle_manager<Widget> widgets;
    auto shared = std::make_shared<Widget>();
    const unsigned long held = widgets.adopt(shared); // an application would keep `shared`
    const unsigned long other = widgets.adopt(std::make_shared<Widget>());

    EXPECT_EQ(widgets.destroy(held), TVLError_None);
    // Still alive through the other holder: calls keep working...
    EXPECT_EQ(widgets.invoke(held, [](Widget& w) { w.value = 7; return TVLError_None; }), TVLError_None);
    EXPECT_EQ(shared->value, 7);
    // ...and a second destroy finds no owner entry and must not remove anyone else's.
    EXPECT_EQ(widgets.destroy(held), TVLError_ObjectExpired);
    EXPECT_EQ(widgets.invoke(other, [](Widget&) { return TVLError_None; }), TVLError_None);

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
        EXPECT_EQ(handle % 8, 0u);
        ASSERT_EQ(widgets.destroy(handle), TVLError_None);
    }
}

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

} // namespace
