/*
 * Opens the native privacy dialog and turns its close message into a consent result. Show claims
 * the process-wide openDialogOwner, subscribes to the receiver's event, calls the Java class and
 * waits on a task. The message reaches OnPopupClosed, which gives up the ownership and completes
 * that task, and Show resumes with the requested types granted. Destroying the view during the
 * wait cancels the task instead. No lock guards this state, so it depends on staying on the main
 * thread.
 */
#include <velmora/privacy/privacy_policy_view.h>

#include <exception>

#include <velmora/registry/core.h>
#include <velmora/logging/log.h>
#include <velmora/platform/android/java_class.h>
#include <velmora/privacy/application_metadata_service_interface.h>
#include <velmora/privacy/localization_service_interface.h>
#include <velmora/privacy/native_proxy_utility.h>
#include <velmora/privacy/privacy_policy_view_config_node.h>
#include <velmora/privacy/privacy_policy_view_controller.h>
#include <velmora/config/config.h>
#include <velmora/support/errors.h>
#include <velmora/support/main_thread.h>

namespace velmora::privacy {

using logging::Log;
using platform::android::JavaClass;
using registry::Core;

namespace {
// The view whose dialog is open, process-wide. Main thread only.
const PrivacyPolicyView* openDialogOwner = nullptr;

struct DialogTexts {
    std::string title, content, termsLabel, privacyLabel, acceptLabel, cancelMessage;
};

// Keys are looked up only when a localization service exists and the node asks for it; if the
// service is missing, an error is logged and the literal texts are shown. Both lists are
// positional and must follow the member order of DialogTexts, terms label before privacy label.
DialogTexts ReadTexts(const PrivacyPolicyViewConfigNode& node) {
    auto localization = Core::GetService<ILocalizationService>();
    if (localization && node.useLocalizationModule)
        return {localization->GetString(node.popupTitleKey),
                localization->GetString(node.popupContentKey),
                localization->GetString(node.termsOfServiceButtonLabelKey),
                localization->GetString(node.privacyPolicyButtonLabelKey),
                localization->GetString(node.acknowledgeButtonLabelKey),
                localization->GetString(node.cancelMessageKey)};
    if (!localization && node.useLocalizationModule) Log::Error(PrivacyPolicyView::kNoLocalizationModuleError);
    return {node.popupTitleText,
            node.popupContentText,
            node.termsOfServiceButtonLabelText,
            node.privacyPolicyButtonLabelText,
            node.acknowledgeButtonLabelText,
            node.cancelMessageText};
}

// Runs after the close message was dispatched; a dialog opened meanwhile
// keeps (and reuses) the receiver.
void RemoveReceiverLater() {
    main_thread::Queue().Post([] {
        // The check is made when the posted task runs. The lambda captures nothing, so it may
        // outlive the view that posted it.
        if (!PrivacyPolicyView::IsAnyDialogOpen())
            NativeProxyUtility::RemoveNativeProxy<PrivacyPolicyViewController>(PrivacyPolicyView::ProxyObjectName);
    });
}
}  // namespace

bool PrivacyPolicyView::IsAnyDialogOpen() { return openDialogOwner != nullptr; }

PrivacyPolicyView::~PrivacyPolicyView() {
    // A view that does not own the open dialog leaves the owner's state alone.
    if (openDialogOwner == this) Close();
    popupClosed_.Reset();
    // The dialog's wait ends as cancelled; nothing of this object is used after it.
    if (auto tcs = std::move(taskCompletionSource_)) tcs->TrySetCanceled();
}

void PrivacyPolicyView::Close() {
    popupClosed_.Reset();
    if (openDialogOwner == this) openDialogOwner = nullptr;
    RemoveReceiverLater();
}

void PrivacyPolicyView::OnPopupClosed() {
    // Ownership is given up before the task completes, so code resumed by the completion can
    // already open another dialog.
    Close();
    // The local copy keeps the source alive even if completing it resumes Show, which resets the
    // member.
    if (auto tcs = taskCompletionSource_) tcs->TrySetResult();
}

Task<ConsentViewResult> PrivacyPolicyView::Show(std::vector<ConsentState> consentsStates) {
    // The static covers other views; the member also refuses a second Show on this view between
    // the close message and the moment the first Show resumes.
    if (taskCompletionSource_ || openDialogOwner) {
        Log::WarningFormat("{0} :: {1} {2}.", "PrivacyPolicyView", "Show", kMultipleScreensError);
        co_return ConsentViewResult::FromError(kMultipleScreensError);
    }
    auto* receiver = NativeProxyUtility::GetOrAddNativeProxy<PrivacyPolicyViewController>(ProxyObjectName);
    if (!receiver)
        co_return ConsentViewResult::FromError(
            "PrivacyPolicyView needs a running engine to receive the dialog's answer.");
    // Show keeps its own reference because the destructor moves the member away while the wait is
    // still pending.
    auto tcs = std::make_shared<TaskCompletionSource<>>();
    taskCompletionSource_ = tcs;
    openDialogOwner = this;
    // Subscribed before the Java calls, so that a close message cannot come before anyone listens.
    popupClosed_ = receiver->PopupClosed().Subscribe([this] { OnPopupClosed(); });

    std::string privacyUrl, termsUrl;
    if (auto metadata = Core::GetService<IApplicationMetadataService>()) {
        privacyUrl = metadata->GetPrivacyPolicyUrl();
        termsUrl = metadata->GetTermsOfServiceUrl();
    } else {
        Log::WarningFormat("{0} :: {1} no application metadata service; the dialog shows no addresses.",
                           "PrivacyPolicyView", "Show");
    }
    auto config = Core::Config();
    // Without a configuration, a default node supplies the built-in texts and switches.
    auto node = config ? config->GetDeserializedPropertyTree<PrivacyPolicyViewConfigNode>(
                             PrivacyPolicyViewConfigNode::NodeKey)
                       : std::make_shared<PrivacyPolicyViewConfigNode>();
    std::string failure;
    try {
        JavaClass popup(NativeClassName);
        popup.CallStatic<void>(ConfigureMethod, node->pauseGameWhenDisplayingPopup);
        const DialogTexts t = ReadTexts(*node);
        // Eight strings in a fixed order, so a swap would still compile; terms come before privacy
        // in both the labels and the addresses.
        popup.CallStatic<void>(ShowMethod, t.title, t.content, t.termsLabel, t.privacyLabel, t.acceptLabel, termsUrl,
                               privacyUrl, t.cancelMessage);
        popup.Dispose();
    } catch (...) {
        failure = DescribeException(std::current_exception());
    }
    if (!failure.empty()) {
        Log::ErrorFormat("{0} :: {1} the dialog could not be shown: {2}", "PrivacyPolicyView", "Show", failure);
        // Undoes the claim made above: Close ends the subscription and ownership, and the reset
        // lets this view accept a later Show.
        Close();
        taskCompletionSource_.reset();
        co_return ConsentViewResult::FromError("Unable to show the privacy policy dialog: " + failure);
    }

    co_await tcs->GetTask();
    taskCompletionSource_.reset();
    std::vector<ConsentState> granted;
    granted.reserve(consentsStates.size());
    // The incoming status is not looked at: a type passed in as Denied comes back as Granted.
    for (const auto& s : consentsStates) granted.push_back({s.consentType, ConsentStatus::Granted});
    co_return ConsentViewResult(std::move(granted));
}

}  // namespace velmora::privacy
