package com.quillon.privacy;

import com.velmora.interop.MessageChannel;
import com.velmora.testing.CallRecord;

/**
 * Stand-in of the terms-and-privacy dialog: records the two calls the game
 * makes; accept() plays the player who accepts, which closes the dialog and
 * tells its receiver through the message channel.
 */
public final class PrivacyPopup {
    private static final String NAME = "com.quillon.privacy.PrivacyPopup";
    private static boolean showing;

    private PrivacyPopup() {}

    public static void ConfigureTosAndPrivacyPolicyPopup(boolean pauseGameWhenDisplayingPopup) {
        CallRecord.record(NAME, "ConfigureTosAndPrivacyPolicyPopup", pauseGameWhenDisplayingPopup);
    }

    public static void ShowTosAndPrivacyPolicyPopup(String title, String description, String termsButtonLabel,
            String privacyButtonLabel, String acceptButtonLabel, String termsUrl, String privacyUrl,
            String cancelMessage) {
        CallRecord.record(NAME, "ShowTosAndPrivacyPolicyPopup", title, description, termsButtonLabel,
                privacyButtonLabel, acceptButtonLabel, termsUrl, privacyUrl, cancelMessage);
        synchronized (PrivacyPopup.class) {
            showing = true;
        }
    }

    /** The player accepts; false when no dialog shows. Not recorded: it is the player, not the game. */
    public static boolean accept() {
        synchronized (PrivacyPopup.class) {
            if (!showing) return false;
            showing = false;
        }
        MessageChannel.sendMessage("core_default_pp_tos_view", "NativePopupClosed", "");
        return true;
    }
}
