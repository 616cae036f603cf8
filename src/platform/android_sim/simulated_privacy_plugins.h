#pragma once
// Simulated publisher plug-ins of the privacy layer:
//   com.quillon.privacy.PrivacyPopup              the terms-and-privacy dialog
//   com.velmora.gaid.GoogleAdvertisingId          the advertising identifier reader
//   com.velmora.advertisements.NativeAdvertisements the advertisements reader
// RegisterSimulatedPrivacyPlugins() adds them to the process-wide catalogue;
// tests reach a runtime's instance with FindSimulatedClass and a cast, and
// script it (answers, delays, threads, a player who never accepts).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <velmora/platform/android_sim/simulated_android_runtime.h>

namespace velmora::platform::android_sim {

void RegisterSimulatedPrivacyPlugins();

class SimulatedPrivacyPopupClass : public SimulatedJavaClass {
public:
    static constexpr const char* kClassName = "com.quillon.privacy.PrivacyPopup";
    static constexpr const char* kReceiverObject = "core_default_pp_tos_view";
    static constexpr const char* kReceiverHandler = "NativePopupClosed";

    // What the simulated player does once a dialog shows.
    enum class Player { AcceptsAfterDelay, NeverAnswers };

    // The eight texts of one "ShowTosAndPrivacyPolicyPopup" call, in order.
    struct Dialog {
        std::string title, description, termsButton, privacyButton, acceptButton, termsUrl, privacyUrl, cancelMessage;
        bool pauseGame = true;  // from the last "ConfigureTosAndPrivacyPolicyPopup"
    };

    explicit SimulatedPrivacyPopupClass(SimulatedAndroidRuntime& runtime);

    void SetPlayer(Player player);
    void SetAcceptDelay(double seconds);  // default 1 second of real time
    // Called on the main thread for every dialog shown (the simulator's timeline).
    void SetOnShown(std::function<void(const Dialog&)> onShown);

    bool IsShowing() const;
    std::vector<Dialog> ShownDialogs() const;
    std::vector<bool> ConfigureCalls() const;
    std::vector<std::string> CancelMessagesShown() const;

    // The player accepts: the dialog closes and reports to its receiver.
    // False when no dialog shows.
    bool Accept();
    // The player tries to leave without accepting: the dialog shows its
    // cancel message and stays. Returns the message (empty: no dialog).
    std::string TryToLeave();

private:
    struct State;
    SimulatedAndroidRuntime& runtime_;
    std::shared_ptr<State> state_;
};

// Settings shared by the two identifier readers.
struct SimulatedIdentifierAnswer {
    std::string id = "38400000-8cf0-11bd-b23e-10b96e40000d";
    bool limitAdTracking = false;
    std::optional<std::string> errorMessage;  // null unless set
    Delivery delivery = Delivery::AfterSeconds(0.1);
    bool silent = false;  // never answer
};

class SimulatedGoogleAdvertisingIdClass : public SimulatedJavaClass {
public:
    static constexpr const char* kClassName = "com.velmora.gaid.GoogleAdvertisingId";
    static constexpr const char* kListenerMethod = "AdvertisingIdInfoReceived";

    explicit SimulatedGoogleAdvertisingIdClass(SimulatedAndroidRuntime& runtime);
    void SetAnswer(SimulatedIdentifierAnswer answer);
    SimulatedIdentifierAnswer Answer() const;
    int FetchCount() const;
    // Answers every fetch left waiting by a silent answer with the current
    // settings (silent or not); returns how many there were.
    int AnswerWaiting();

private:
    struct State;
    SimulatedAndroidRuntime& runtime_;
    std::shared_ptr<State> state_;
};

class SimulatedNativeAdvertisementsClass : public SimulatedJavaClass {
public:
    static constexpr const char* kClassName = "com.velmora.advertisements.NativeAdvertisements";
    static constexpr const char* kSetListenerMethod = "setAdvertisingIdentifierStatusListener";
    static constexpr const char* kListenerMethod = "onAdvertisingIdentifierStatusReceived";

    explicit SimulatedNativeAdvertisementsClass(SimulatedAndroidRuntime& runtime);
    void SetAnswer(SimulatedIdentifierAnswer answer);
    int DetermineCount() const;
    // Answers the kept listener with the current settings, as if a silent
    // determination had finished now; false without a listener.
    bool AnswerNow();

private:
    struct State;
    SimulatedAndroidRuntime& runtime_;
    std::shared_ptr<State> state_;
    std::shared_ptr<SimulatedJavaObject> instance_;
};

}  // namespace velmora::platform::android_sim
