package com.facebook.ads;

import com.velmora.testing.CallRecord;

/** Stand-in of the audience network's settings: the data-processing options. */
public final class AdSettings {
    private static final String NAME = "com.facebook.ads.AdSettings";

    private AdSettings() {}

    public static void setDataProcessingOptions(String[] options) {
        CallRecord.record(NAME, "setDataProcessingOptions", (Object) options);
    }

    public static void setDataProcessingOptions(String[] options, int country, int state) {
        CallRecord.record(NAME, "setDataProcessingOptions", options, country, state);
    }
}
