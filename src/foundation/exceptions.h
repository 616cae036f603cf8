#pragma once
// Error-raising policy for argument and usage errors of the framework: thrown
// to the caller, or reported (WouldThrow + console error) and returned from.
// Until Initialize runs, errors are reported.
#include <atomic>
#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include <velmora/foundation/live_text_value.h>
#include <velmora/support/errors.h>
#include <velmora/support/event.h>

namespace velmora::foundation {

class Exceptions {
public:
    static constexpr const char* ThrowExceptionsPropertyPath = "throwExceptions";

    // Follows the configured switch; nullptr means a free-standing "true".
    static void Initialize(std::shared_ptr<ILiveTextValue> throwExceptionsProperty);
    // Stops following the configured switch (the value in force stays).
    static void Deinitialize();

    // Throws `error` (its own type) when the switch is on; otherwise reports
    // it and returns normally.
    template <class E>
    requires std::derived_from<std::remove_cvref_t<E>, Exception>
    static void Throw(E&& error) {
        if (ThrowExceptions()) throw std::remove_cvref_t<E>(std::forward<E>(error));
        Report(error);
    }

    static bool ThrowExceptions() noexcept { return throwExceptions_.load(std::memory_order_relaxed); }
    // Raised with each error that is reported instead of thrown. A handler
    // that throws ends the Throw call with that error.
    static Event<const Exception&>& WouldThrow();

private:
    static void Report(const Exception& error);
    static void Apply(const std::string& value);

    static inline std::atomic<bool> throwExceptions_{false};
};

}  // namespace velmora::foundation
