#pragma once
// The message receiver of the privacy dialog: the Android side sends the
// handler "NativePopupClosed" (its text is ignored) once the player accepted.
#include <string>

#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/event.h>

namespace velmora::privacy {

class PrivacyPolicyViewController : public platform::engine::Behaviour {
public:
    static constexpr const char* HandlerName = "NativePopupClosed";

    PrivacyPolicyViewController() {
        RegisterMessageHandler(HandlerName, [this](const std::string& text) { NativePopupClosed(text); });
    }
    Event<>& PopupClosed() { return popupClosed_; }
    void NativePopupClosed(const std::string&) { popupClosed_.Raise(); }

private:
    Event<> popupClosed_;
};

}  // namespace velmora::privacy
