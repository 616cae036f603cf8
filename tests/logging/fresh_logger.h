#pragma once
// Included by a test program whose tests each expect the logger a fresh
// process builds: before every test the providers are forgotten and the next
// line builds a new logger, so the program's tests pass in one process too.
#include <gtest/gtest.h>

#include <velmora/logging/log.h>
#include <velmora/logging/logger_output_config_loader_testing.h>

namespace velmora::testing {

class FreshLoggerPerTest : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override {
        logging::ClearLoggerOutputConfigLoadersForTests();
        logging::Log::ResetForTests();
    }
};

inline const bool kFreshLoggerPerTest = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshLoggerPerTest);
    return true;
}();

}  // namespace velmora::testing
