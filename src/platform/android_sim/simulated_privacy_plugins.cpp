/*
 * Stands in for three Java classes that the game reaches through the simulated Android runtime: a
 * consent dialog and two readers of an advertising identifier. The constructors define the Java
 * methods as lambdas over a mutex-guarded State, which the setters change and the getters copy
 * from. A call that leads to an answer records itself and copies the settings under the lock, then
 * lets go of the lock before it logs or schedules anything. The answer comes back through the
 * runtime: as a script message for the dialog, as a listener call for the readers.
 */
#include <velmora/platform/android_sim/simulated_privacy_plugins.h>

#include <utility>

#include <velmora/platform/android_sim/simulated_class_catalogue.h>

namespace velmora::platform::android_sim {

using android::JavaObject;
using android::JavaValue;

// Registers factories, not instances: each lambda builds a new object bound to the runtime it is
// given, so two runtimes do not share answers, counters or dialogs.
void RegisterSimulatedPrivacyPlugins() {
    RegisterSimulatedClass(SimulatedPrivacyPopupClass::kClassName, [](SimulatedAndroidRuntime& runtime) {
        return std::make_shared<SimulatedPrivacyPopupClass>(runtime);
    });
    RegisterSimulatedClass(SimulatedGoogleAdvertisingIdClass::kClassName, [](SimulatedAndroidRuntime& runtime) {
        return std::make_shared<SimulatedGoogleAdvertisingIdClass>(runtime);
    });
    RegisterSimulatedClass(SimulatedNativeAdvertisementsClass::kClassName, [](SimulatedAndroidRuntime& runtime) {
        return std::make_shared<SimulatedNativeAdvertisementsClass>(runtime);
    });
}

// ---- PrivacyPopup

struct SimulatedPrivacyPopupClass::State {
    mutable std::mutex m;
    Player player = Player::AcceptsAfterDelay;
    double acceptDelay = 1.0;
    bool pauseGame = true;
    bool showing = false;
    // Lets a delayed acceptance tell the dialog it was scheduled for from one shown later.
    std::uint64_t generation = 0;  // one per dialog shown
    std::vector<Dialog> dialogs;
    // Keeps the value of each call in order, while pauseGame holds just the latest one for the
    // next dialog.
    std::vector<bool> configureCalls;
    std::vector<std::string> cancelMessages;
    std::function<void(const Dialog&)> onShown;
};

SimulatedPrivacyPopupClass::SimulatedPrivacyPopupClass(SimulatedAndroidRuntime& runtime)
    : SimulatedJavaClass(kClassName), runtime_(runtime), state_(std::make_shared<State>()) {
    DefineStaticMethod("ConfigureTosAndPrivacyPolicyPopup", "(Z)V", [state = state_](SimulatedCall& call) {
        call.ExpectArgs(1);
        const bool pause = call.Arg<bool>(0);
        std::lock_guard lock(state->m);
        state->pauseGame = pause;
        state->configureCalls.push_back(pause);
        return JavaValue();
    });
    DefineStaticMethod("ShowTosAndPrivacyPolicyPopup",
                       "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;"
                       "Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                       [this](SimulatedCall& call) {
                           call.ExpectArgs(8);
                           // The braces pair arguments with Dialog's fields by position, so
                           // reordering the strings in the struct would silently mix up the texts.
                           // pauseGame is not an argument; it is filled in under the lock below.
                           Dialog d{call.Arg<std::string>(0), call.Arg<std::string>(1), call.Arg<std::string>(2),
                                    call.Arg<std::string>(3), call.Arg<std::string>(4), call.Arg<std::string>(5),
                                    call.Arg<std::string>(6), call.Arg<std::string>(7)};
                           std::function<void(const Dialog&)> onShown;
                           Player player;
                           double delay;
                           std::uint64_t generation;
                           {
                               // One critical section both records the dialog and copies the
                               // settings, so the dialog, its generation and the player's
                               // behaviour belong together. A setter called afterwards affects the
                               // next dialog, not this one.
                               std::lock_guard lock(state_->m);
                               d.pauseGame = state_->pauseGame;
                               state_->dialogs.push_back(d);
                               state_->showing = true;
                               generation = ++state_->generation;
                               onShown = state_->onShown;
                               player = state_->player;
                               delay = state_->acceptDelay;
                           }
                           runtime_.Log("[simulated] PrivacyPopup shows '" + d.title + "' (terms " + d.termsUrl +
                                        ", privacy " + d.privacyUrl + ")");
                           // The callback gets its own copy of the dialog and runs later with the
                           // mutex free, so it may call Accept(), TryToLeave() or the getters.
                           if (onShown) call.Later(Delivery::Soon(), [onShown, d] { onShown(d); });
                           // With NeverAnswers nothing is scheduled, and the dialog stays open
                           // until Accept() is called directly.
                           if (player == Player::AcceptsAfterDelay) {
                               // A weak pointer, so that a pending acceptance does not prolong the
                               // life of the State; once that is gone the task returns without
                               // doing anything.
                               std::weak_ptr<State> weak = state_;
                               call.Later(Delivery::AfterSeconds(delay), [this, weak, generation] {
                                   auto state = weak.lock();
                                   if (!state) return;
                                   {
                                       std::lock_guard lock(state->m);
                                       // Checking showing alone would not be enough. Say dialog 1
                                       // has a delay of 1 s, is accepted by hand at 0.3 s, and
                                       // dialog 2 opens at 0.5 s. At 1 s the first task finds
                                       // showing true, but its generation 1 differs from 2, so it
                                       // returns and leaves dialog 2 to its own task at 1.5 s.
                                       if (!state->showing || state->generation != generation) return;
                                   }
                                   // Must come after the block above has released the lock,
                                   // because Accept() locks the same non-recursive mutex.
                                   Accept();
                               });
                           }
                           return JavaValue();
                       });
}

void SimulatedPrivacyPopupClass::SetPlayer(Player player) {
    std::lock_guard lock(state_->m);
    state_->player = player;
}
// Read when a dialog is shown; an acceptance that is already scheduled keeps its old delay.
void SimulatedPrivacyPopupClass::SetAcceptDelay(double seconds) {
    std::lock_guard lock(state_->m);
    state_->acceptDelay = seconds;
}
void SimulatedPrivacyPopupClass::SetOnShown(std::function<void(const Dialog&)> onShown) {
    std::lock_guard lock(state_->m);
    state_->onShown = std::move(onShown);
}
bool SimulatedPrivacyPopupClass::IsShowing() const {
    std::lock_guard lock(state_->m);
    return state_->showing;
}
// Returns a copy of the whole history, including dialogs that have since been closed.
std::vector<SimulatedPrivacyPopupClass::Dialog> SimulatedPrivacyPopupClass::ShownDialogs() const {
    std::lock_guard lock(state_->m);
    return state_->dialogs;
}
std::vector<bool> SimulatedPrivacyPopupClass::ConfigureCalls() const {
    std::lock_guard lock(state_->m);
    return state_->configureCalls;
}
std::vector<std::string> SimulatedPrivacyPopupClass::CancelMessagesShown() const {
    std::lock_guard lock(state_->m);
    return state_->cancelMessages;
}

// Clearing showing under the lock makes the first caller win: a second Accept(), by hand or from
// the delayed task, returns false and sends no second message. The message goes out after the lock
// is released.
bool SimulatedPrivacyPopupClass::Accept() {
    {
        std::lock_guard lock(state_->m);
        if (!state_->showing) return false;
        state_->showing = false;
    }
    runtime_.Log("[simulated] PrivacyPopup accepted");
    runtime_.SendMessageToScript(kReceiverObject, kReceiverHandler, "");
    return true;
}

// Leaves showing and generation alone, so a scheduled acceptance still closes the dialog later.
// The message is that of the latest dialog, and it is added to cancelMessages only if a dialog was
// open.
std::string SimulatedPrivacyPopupClass::TryToLeave() {
    std::string message;
    {
        std::lock_guard lock(state_->m);
        if (!state_->showing || state_->dialogs.empty()) return {};
        message = state_->dialogs.back().cancelMessage;
        state_->cancelMessages.push_back(message);
    }
    runtime_.Log("[simulated] PrivacyPopup stays open: " + message);
    return message;
}

// ---- identifier readers

namespace {
// Keeps "no error" distinct from an error with an empty text: the first becomes a default
// JavaValue, the second a string value.
JavaValue ErrorValue(const std::optional<std::string>& error) { return error ? JavaValue(*error) : JavaValue(); }
}  // namespace

struct SimulatedGoogleAdvertisingIdClass::State {
    mutable std::mutex m;
    SimulatedIdentifierAnswer answer;
    int fetches = 0;
    // Grows only while the answer is silent, and is emptied by AnswerWaiting().
    std::vector<JavaObject> waiting;  // listeners of silent fetches
};

namespace {
// Answers one fetch. The lambda owns copies of the listener and the answer because it runs after
// the caller has returned, and a later SetAnswer() does not change what it reports.
void AnswerAdvertisingId(SimulatedAndroidRuntime& runtime, JavaObject listener,
                         const SimulatedIdentifierAnswer& answer) {
    runtime.Deliver(answer.delivery, [listener, answer]() mutable {
        // The order here is limit flag, id, error. The other reader passes id, error, limit flag,
        // so the two calls are not interchangeable.
        listener.Call<void>(SimulatedGoogleAdvertisingIdClass::kListenerMethod, answer.limitAdTracking, answer.id,
                            answer.errorMessage ? JavaValue(*answer.errorMessage) : JavaValue());
        // A fetch brings its own listener and gets one answer, so the reference is released right
        // after the call.
        listener.Dispose();
    });
}
}  // namespace

SimulatedGoogleAdvertisingIdClass::SimulatedGoogleAdvertisingIdClass(SimulatedAndroidRuntime& runtime)
    : SimulatedJavaClass(kClassName), runtime_(runtime), state_(std::make_shared<State>()) {
    DefineStaticMethod("fetchAdvertisingIdInfo", "(Lcom/velmora/gaid/listener/AdvertisingIdListener;)V",
                       [state = state_](SimulatedCall& call) {
                           call.ExpectArgs(1);
                           // Retained because the listener is used after this Java call has
                           // returned, either by the delivery or from the waiting list.
                           JavaObject listener = call.RetainArg(0);
                           if (listener.IsNull()) call.Throw("java.lang.NullPointerException", "listener is null");
                           SimulatedIdentifierAnswer answer;
                           {
                               std::lock_guard lock(state->m);
                               ++state->fetches;
                               answer = state->answer;
                               // Testing silent and queuing the listener share one lock, so
                               // AnswerWaiting() cannot slip in between and miss this fetch.
                               if (answer.silent) {
                                   state->waiting.push_back(listener);
                                   return JavaValue();
                               }
                           }
                           AnswerAdvertisingId(call.Runtime(), listener, answer);
                           return JavaValue();
                       });
}

int SimulatedGoogleAdvertisingIdClass::AnswerWaiting() {
    std::vector<JavaObject> waiting;
    SimulatedIdentifierAnswer answer;
    {
        std::lock_guard lock(state_->m);
        // The swap empties the list in one step, so a listener is answered once and a fetch
        // arriving from now on waits for the next call. After three silent fetches this returns 3,
        // and an immediate second call returns 0.
        waiting.swap(state_->waiting);
        answer = state_->answer;
    }
    for (auto& listener : waiting) AnswerAdvertisingId(runtime_, listener, answer);
    // Counts answers handed to the runtime; the listeners hear them only after answer.delivery.
    return static_cast<int>(waiting.size());
}

// Does not wake listeners that are already waiting, even if the new answer is not silent;
// AnswerWaiting() has to be called for them.
void SimulatedGoogleAdvertisingIdClass::SetAnswer(SimulatedIdentifierAnswer answer) {
    std::lock_guard lock(state_->m);
    state_->answer = std::move(answer);
}
SimulatedIdentifierAnswer SimulatedGoogleAdvertisingIdClass::Answer() const {
    std::lock_guard lock(state_->m);
    return state_->answer;
}
int SimulatedGoogleAdvertisingIdClass::FetchCount() const {
    std::lock_guard lock(state_->m);
    return state_->fetches;
}

struct SimulatedNativeAdvertisementsClass::State {
    mutable std::mutex m;
    SimulatedIdentifierAnswer answer;
    // One listener serves all determinations and stays until another replaces it, unlike the
    // listener per fetch of the other reader.
    JavaObject listener;
    int determines = 0;
};

SimulatedNativeAdvertisementsClass::SimulatedNativeAdvertisementsClass(SimulatedAndroidRuntime& runtime)
    : SimulatedJavaClass(kClassName),
      runtime_(runtime),
      state_(std::make_shared<State>()),
      instance_(std::make_shared<SimulatedJavaObject>(kClassName)) {
    instance_->DefineMethod(kSetListenerMethod,
                            "(Lcom/velmora/advertisements/listener/AdvertisingIdentifierStatusListener;)V",
                            [state = state_](SimulatedCall& call) {
                                call.ExpectArgs(1);
                                JavaObject listener = call.RetainArg(0);
                                JavaObject previous;
                                {
                                    std::lock_guard lock(state->m);
                                    // Exchanged under the lock but disposed after it, so the mutex
                                    // is not held during the release. A null listener is stored
                                    // too, and AnswerNow() then returns false.
                                    previous = std::exchange(state->listener, listener);
                                }
                                previous.Dispose();
                                return JavaValue();
                            });
    instance_->DefineMethod("determineAdvertisingInfo", "()V", [state = state_](SimulatedCall& call) {
        call.ExpectArgs(0);
        SimulatedIdentifierAnswer answer;
        JavaObject listener;
        {
            std::lock_guard lock(state->m);
            ++state->determines;
            answer = state->answer;
            listener = state->listener;
        }
        // The counter has already gone up, so DetermineCount() includes calls made without a
        // listener.
        if (listener.IsNull()) call.Throw("java.lang.IllegalStateException", "no listener set");
        // Nothing needs queuing here: the listener stays in the State, where AnswerNow() finds it.
        if (answer.silent) return JavaValue();
        call.Later(answer.delivery, [listener, answer] {
            listener.Call<void>(kListenerMethod, answer.id, ErrorValue(answer.errorMessage), answer.limitAdTracking);
        });
        return JavaValue();
    });
    // Wraps the same instance_ for each caller, so a listener set through one reference also
    // serves determineAdvertisingInfo called through another.
    DefineStaticMethod("getInstance", "()Lcom/velmora/advertisements/NativeAdvertisements;",
                       [instance = instance_](SimulatedCall& call) {
                           call.ExpectArgs(0);
                           return call.Wrap(instance);
                       });
}

void SimulatedNativeAdvertisementsClass::SetAnswer(SimulatedIdentifierAnswer answer) {
    std::lock_guard lock(state_->m);
    state_->answer = std::move(answer);
}
int SimulatedNativeAdvertisementsClass::DetermineCount() const {
    std::lock_guard lock(state_->m);
    return state_->determines;
}

// Ignores the silent flag and leaves the determination count as it is. True means that the answer
// was scheduled, not that it has arrived.
bool SimulatedNativeAdvertisementsClass::AnswerNow() {
    JavaObject listener;
    SimulatedIdentifierAnswer answer;
    {
        std::lock_guard lock(state_->m);
        listener = state_->listener;
        answer = state_->answer;
    }
    if (listener.IsNull()) return false;
    runtime_.Deliver(answer.delivery, [listener, answer] {
        listener.Call<void>(kListenerMethod, answer.id, ErrorValue(answer.errorMessage), answer.limitAdTracking);
    });
    return true;
}

}  // namespace velmora::platform::android_sim
