package com.ironsource.adqualitysdk.sdk;

import android.content.Context;
import com.velmora.testing.CallRecord;

/** Stand-in of the mediation vendor's ad-quality module: one instance, every call recorded. */
public final class IronSourceAdQuality {
    private static final String NAME = "com.ironsource.adqualitysdk.sdk.IronSourceAdQuality";
    private static final IronSourceAdQuality INSTANCE = new IronSourceAdQuality();
    private String appKey;
    private Boolean consent;

    private IronSourceAdQuality() {}

    public static IronSourceAdQuality getInstance() {
        CallRecord.record(NAME, "getInstance");
        return INSTANCE;
    }

    public synchronized void initialize(Context context, String appKey) {
        CallRecord.record(NAME, "initialize", context == null ? null : context.getClass().getName(), appKey);
        if (context == null) throw new NullPointerException("activity is null");
        if (appKey == null || appKey.isEmpty()) throw new IllegalArgumentException("appKey is empty");
        this.appKey = appKey;
    }

    public synchronized void setUserConsent(boolean userConsent) {
        CallRecord.record(NAME, "setUserConsent", userConsent);
        consent = userConsent;
    }

    /** Not recorded: what the module was left with ("" and null before any call). */
    public synchronized String appKey() { return appKey == null ? "" : appKey; }
    public synchronized Boolean consent() { return consent; }

    public synchronized void reset() {
        appKey = null;
        consent = null;
    }
}
