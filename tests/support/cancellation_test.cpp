/*
 * Checks how long a callback registered on a cancellation token stays in force. The registration
 * object owns the callback: dropping or disposing it before Cancel removes the callback, while
 * moving it hands that ownership on. Cancel runs what is still registered and leaves the list
 * empty, and registering later runs the callback immediately.
 */
#include <velmora/support/cancellation.h>

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

TEST(CancellationTest, RegistrationsLastAsLongAsTheirHolder) {
    enum class Then { Keep, Drop, Dispose, MoveOut };
    struct Case {
        const char* name;
        Then then;
        bool runsOnCancel;
        std::size_t registeredBefore;
    };
    const Case cases[] = {{"kept", Then::Keep, true, 1},
                          {"dropped", Then::Drop, false, 0},
                          {"disposed", Then::Dispose, false, 0},
                          {"moved out of a dropped holder", Then::MoveOut, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CancellationTokenSource source;
        int runs = 0;
        // Lives outside the inner block, so a registration stored here is still held when Cancel
        // is called; r is destroyed at the end of that block.
        CancellationRegistration holder;
        if (c.then == Then::Keep) holder = source.Token().Register([&] { ++runs; });
        {
            std::optional<CancellationRegistration> r;
            if (c.then != Then::Keep) r.emplace(source.Token().Register([&] { ++runs; }));
            if (c.then == Then::Dispose) r->Dispose();
            // The emptied r is destroyed next and must not remove the callback it has given away.
            if (c.then == Then::MoveOut) holder = std::move(*r);
        }
        EXPECT_EQ(source.Token().RegisteredCallbacks(), c.registeredBefore);
        source.Cancel();
        EXPECT_EQ(runs, c.runsOnCancel ? 1 : 0);
        EXPECT_EQ(source.Token().RegisteredCallbacks(), 0u);
        holder.Dispose();  // after the run: nothing left to remove
    }
}

TEST(CancellationTest, RegisteringAfterCancelRunsAtOnceAndKeepsNothing) {
    CancellationTokenSource source;
    source.Cancel();
    int runs = 0;
    auto r = source.Token().Register([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(source.Token().RegisteredCallbacks(), 0u);
    // The None token is not cancelled, so its callback does not run and the count stays at 1.
    auto none = CancellationToken::None().Register([&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace velmora
