package com.quillon.sdk.firebase.core;

import android.os.Bundle;
import com.velmora.testing.CallRecord;

/**
 * Stand-in of the analytics bridge: static calls, one instance with a
 * listener that gets the app instance id from a thread of its own. Every call
 * is recorded.
 */
public final class Analytics {
    private static final String NAME = "com.quillon.sdk.firebase.core.Analytics";
    private static final Analytics INSTANCE = new Analytics();
    public static String appInstanceId = "stand-in-app-instance-id";

    private AppInstanceIdListener listener;

    private Analytics() {}

    public static Analytics getInstance() {
        CallRecord.record(NAME, "getInstance");
        return INSTANCE;
    }

    /** For tests: drops the listener, as a fresh process has none. */
    public static void forgetListener() {
        synchronized (INSTANCE) {
            INSTANCE.listener = null;
        }
    }

    public synchronized void setListener(AppInstanceIdListener listener) {
        CallRecord.record(NAME, "setListener", listener);
        this.listener = listener;
    }

    public void getAppInstanceId() {
        CallRecord.record(NAME, "getAppInstanceId");
        final AppInstanceIdListener target;
        synchronized (this) {
            target = listener;
        }
        Thread t = new Thread(new Runnable() {
            @Override
            public void run() {
                if (target != null) target.AppInstanceIdReceived(appInstanceId);
            }
        }, "app-instance-id");
        t.start();
        try {
            t.join();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    public static void logEvent(String name) {
        CallRecord.record(NAME, "logEvent", name);
    }

    public static void logEvent(String name, Bundle parameters) {
        CallRecord.record(NAME, "logEvent", name, parameters);
    }

    public static void setConsent(boolean hasConsent) {
        CallRecord.record(NAME, "setConsent", hasConsent);
    }

    public static void setUserId(String userId) {
        CallRecord.record(NAME, "setUserId", userId);
    }

    public static void setUserProperty(String name, String value) {
        CallRecord.record(NAME, "setUserProperty", name, value);
    }
}
