package com.quillon.sdk.firebase;

import com.velmora.testing.CallRecord;

/** Stand-in of the crash-report bridge: static calls, each recorded. */
public final class FCrashlytics {
    private static final String NAME = "com.quillon.sdk.firebase.FCrashlytics";

    private FCrashlytics() {}

    public static void setCustomKey(String key, String value) { CallRecord.record(NAME, "setCustomKey", key, value); }
    public static void setCustomKey(String key, int value) { CallRecord.record(NAME, "setCustomKey", key, value); }
    public static void setCustomKey(String key, float value) { CallRecord.record(NAME, "setCustomKey", key, value); }
    public static void setCustomKey(String key, boolean value) { CallRecord.record(NAME, "setCustomKey", key, value); }
    public static void logMessage(String message) { CallRecord.record(NAME, "logMessage", message); }
    public static void setUserId(String identifier) { CallRecord.record(NAME, "setUserId", identifier); }
    public static void logException(String exception) { CallRecord.record(NAME, "logException", exception); }
    public static void setCrashlyticsCollectionEnabled(boolean enabled) {
        CallRecord.record(NAME, "setCrashlyticsCollectionEnabled", enabled);
    }
}
