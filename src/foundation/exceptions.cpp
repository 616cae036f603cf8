/*
 * Keeps one process-wide switch in step with a live text property, and reports errors while the
 * switch is off by raising the event and then logging.
 */
#include <velmora/foundation/exceptions.h>

#include <cctype>

#include <velmora/platform/engine/console.h>

namespace velmora::foundation {

namespace {
struct State {
    std::shared_ptr<ILiveTextValue> property;
    Subscription changed;
    Event<const Exception&> wouldThrow;
};
State& GetState() {
    static State state;
    return state;
}
}  // namespace

void Exceptions::Initialize(std::shared_ptr<ILiveTextValue> throwExceptionsProperty) {
    // Dropping the earlier subscription first leaves only the new property driving the switch.
    Deinitialize();
    State& s = GetState();
    s.property = throwExceptionsProperty ? std::move(throwExceptionsProperty)
                                         : std::make_shared<FixedTextValue>("true");
    s.changed = s.property->SubscribeChanged([](const std::string& value) { Apply(value); });
    Apply(s.property->Value());
}

void Exceptions::Deinitialize() {
    State& s = GetState();
    s.changed.Unsubscribe();
    s.property.reset();
}

void Exceptions::Apply(const std::string& value) {
    static constexpr std::string_view kTrue = "true";
    // The length test keeps kTrue[i] in range, so "TRUE" turns the switch on while "true " with a
    // trailing space turns it off.
    bool on = value.size() == kTrue.size();
    for (std::size_t i = 0; on && i < value.size(); ++i)
        on = std::tolower(static_cast<unsigned char>(value[i])) == kTrue[i];
    throwExceptions_.store(on, std::memory_order_relaxed);
}

Event<const Exception&>& Exceptions::WouldThrow() { return GetState().wouldThrow; }

void Exceptions::Report(const Exception& error) {
    Event<const Exception&>& ev = GetState().wouldThrow;
    // Handlers run before the log call, so one that throws also skips the log entry.
    if (ev.HasSubscribers()) ev.Raise(error);
    platform::engine::debug::LogError(std::string("Exception has not been thrown! ") + error.what());
}

}  // namespace velmora::foundation
