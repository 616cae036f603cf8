/*
 * Checks when Exceptions::Throw really throws and when it merely logs an error and informs the
 * WouldThrow subscribers. The choice hangs on a static switch that follows the text value given to
 * Initialize, so the fixture puts it into a known state around each test.
 */
#include <velmora/foundation/exceptions.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine_harness.h"
#include <velmora/platform/engine/engine.h>

namespace velmora::foundation {
namespace {

class ExceptionsTest : public ::testing::Test {
protected:
    // The switch outlives Deinitialize; earlier tests in this process may have left it on.
    void SetUp() override {
        // Initializing with "false" turns the switch off, and Deinitialize then leaves it that
        // way. Deinitialize alone would keep whatever an earlier test had set.
        Exceptions::Initialize(std::make_shared<FixedTextValue>("false"));
        Exceptions::Deinitialize();
    }
    void TearDown() override { Exceptions::Deinitialize(); }
    // Error lines of errors reported instead of thrown.
    std::size_t Reported(const std::string& message) {
        std::size_t n = 0;
        for (const auto& line : h->GetConsole().Find("Exception has not been thrown! " + message))
            n += line.type == platform::engine::LogType::Error;
        // Counts error lines, so the same text logged at another level does not pass as a report.
        return n;
    }

    velmora::testing::EngineHarness h;
};

TEST_F(ExceptionsTest, ReportsBeforeInitializeAndThrowsByDefaultAfter) {
    std::string seen;
    // The event comes for an error that is reported instead of thrown, and it carries the original
    // exception.
    ScopedSubscription sub = Exceptions::WouldThrow().Subscribe([&](const Exception& e) { seen = e.TypeName(); });
    EXPECT_NO_THROW(Exceptions::Throw(ArgumentNullException("early", std::string("x"))));
    EXPECT_EQ(seen, "System.ArgumentNullException");
    EXPECT_EQ(Reported("early"), 1u);

    Exceptions::Initialize(nullptr);  // free-standing "true"
    EXPECT_THROW(Exceptions::Throw(ArgumentNullException("late", std::string("x"))), ArgumentNullException);
    EXPECT_EQ(Reported("late"), 0u);
}

TEST_F(ExceptionsTest, FollowsALiveValue) {
    auto value = std::make_shared<FixedTextValue>("True");
    Exceptions::Initialize(value);
    EXPECT_THROW(Exceptions::Throw(InvalidOperationException("one")), InvalidOperationException);
    value->SetValue("false");
    EXPECT_NO_THROW(Exceptions::Throw(InvalidOperationException("two")));
    EXPECT_EQ(Reported("two"), 1u);
    // "True" and "TRUE" both turn the switch on: case doesn't matter.
    value->SetValue("TRUE");
    EXPECT_TRUE(Exceptions::ThrowExceptions());
    Exceptions::Deinitialize();  // stops following; the switch in force stays
    value->SetValue("false");
    EXPECT_TRUE(Exceptions::ThrowExceptions());
}

TEST_F(ExceptionsTest, ThrowingSubscriberEndsTheReport) {
    // "no" doesn't turn throwing on, so the subscriber is called, and its own IOException leaves
    // Throw in place of the ArgumentException.
    Exceptions::Initialize(std::make_shared<FixedTextValue>("no"));
    ScopedSubscription sub = Exceptions::WouldThrow().Subscribe(
        [](const Exception&) { throw IOException("from handler"); });
    EXPECT_THROW(Exceptions::Throw(ArgumentException("arg")), IOException);
}

}  // namespace
}  // namespace velmora::foundation
