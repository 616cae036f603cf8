#pragma once
// Small pieces the facade's components share: handlers that run on the main
// thread only while their component lives, a one-frame deferral, the
// provider reference and the number parsing of remote values.
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <velmora/facade/ads_provider.h>
#include <velmora/foundation/thread_utility.h>
#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/number_text.h>
#include <velmora/support/routine.h>

namespace velmora::facade {

// A handler for an event with arguments Args: the call is posted to the main
// thread (run at once when already there) and dropped when `owner` was
// destroyed meanwhile. Arguments are copied for the posting.
template <class... Args, class F>
std::function<void(Args...)> MainThreadHandler(platform::engine::Component& owner, F fn) {
    std::weak_ptr<platform::engine::Component> weak = owner.WeakSelf();
    return [weak, fn = std::move(fn)](Args... args) {
        foundation::ThreadUtility::ExecuteOnMainThread(
            [weak, fn, copied = std::make_tuple(std::decay_t<Args>(args)...)]() {
                auto alive = weak.lock();
                if (!alive || alive->IsDestroyed()) return;
                std::apply(fn, copied);
            });
    };
}

// Runs `fn` after every late per-frame call of the current frame (a routine
// on the caller's object, so it never runs after that object is gone).
inline Routine AtEndOfFrame(std::function<void()> fn) {
    co_await WaitForEndOfFrame{};
    fn();
}

// The ad provider as the mechanisms hold it: nothing once the component that
// carries it was destroyed.
class ProviderRef {
public:
    void Set(IAdsProvider* provider) {
        raw_ = provider;
        owner_.reset();
        hasOwner_ = false;
        if (auto* component = dynamic_cast<platform::engine::Component*>(provider)) {
            owner_ = component->WeakSelf();
            hasOwner_ = !owner_.expired();  // a component on no object is held as a plain object
        }
    }
    IAdsProvider* Get() const {
        if (!raw_) return nullptr;
        if (hasOwner_) {
            auto alive = owner_.lock();
            if (!alive || alive->IsDestroyed()) return nullptr;
        }
        return raw_;
    }
    bool WasSet() const { return raw_ != nullptr; }

private:
    IAdsProvider* raw_ = nullptr;
    std::weak_ptr<platform::engine::Component> owner_;
    bool hasOwner_ = false;
};

namespace detail {
inline std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}
}  // namespace detail

// A decimal 32-bit integer (surrounding spaces and a leading sign allowed).
inline std::optional<int> ParseRemoteInt(std::string_view text) {
    text = detail::TrimSpaces(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A decimal number in the invariant form ("2.5"); "inf" and "nan" parse to
// non-finite values, which callers check.
inline std::optional<double> ParseRemoteDecimal(std::string_view text) {
    text = detail::TrimSpaces(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    auto [end, ec] = ParseNumberText(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace velmora::facade
