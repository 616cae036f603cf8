/*
 * Checks the order in which an event calls its handlers and what happens when they subscribe,
 * unsubscribe or throw during a raise. A Subscription is only a handle for removal: ignoring the
 * one returned by Subscribe leaves the handler in place, and a handle may outlive its event.
 */
#include <velmora/support/event.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using velmora::Event;
using velmora::Subscription;

TEST(Event, HandlersRunInSubscriptionOrder) {
    Event<int> e;
    std::vector<std::string> calls;
    e += [&](int v) { calls.push_back("a" + std::to_string(v)); };
    e += [&](int v) { calls.push_back("b" + std::to_string(v)); };
    e.Raise(1);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "b1"}));
}

TEST(Event, SubscribeAndUnsubscribeDuringRaise) {
    Event<> e;
    std::vector<std::string> calls;
    // Declared before first because that handler captures it by reference; it is filled in before
    // the first raise.
    Subscription second;
    Subscription first = e.Subscribe([&] {
        calls.push_back("first");
        second.Unsubscribe();                           // removed before its turn: not called
        e.Subscribe([&] { calls.push_back("late"); });  // added: first called next raise
    });
    second = e.Subscribe([&] { calls.push_back("second"); });
    e.Subscribe([&] { calls.push_back("third"); });
    e.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
    calls.clear();
    // Removed so that the next raise does not add another "late" handler.
    first.Unsubscribe();
    e.Raise();
    EXPECT_EQ(calls, (std::vector<std::string>{"third", "late"}));
}

TEST(Event, SelfUnsubscribeAndTokenOutlivingEvent) {
    Subscription token;
    int calls = 0;
    {
        Event<> e;
        token = e.Subscribe([&] {
            ++calls;
            token.Unsubscribe();
        });
        e.Raise();
        // The handler removed itself during the first raise, so this one calls nothing.
        e.Raise();
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(e.HasSubscribers());
        token = e.Subscribe([] {});
    }
    token.Unsubscribe();  // the event is gone: no effect, no crash
    EXPECT_FALSE(token.IsActive());
}

TEST(Event, ThrowingHandlerStopsRaiseAndReachesRaiser) {
    Event<> e;
    int after = 0;
    e += [] { throw std::runtime_error("boom"); };
    e += [&] { ++after; };
    EXPECT_THROW(e.Raise(), std::runtime_error);
    EXPECT_EQ(after, 0);
    // The exception ends that raise only; both handlers stay subscribed.
    EXPECT_EQ(e.SubscriberCount(), 2u);
}
