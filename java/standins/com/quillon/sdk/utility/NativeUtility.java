package com.quillon.sdk.utility;

import com.velmora.testing.CallRecord;

/** Stand-in of the native utility plug-in: the device's country as a three-letter ISO code. */
public final class NativeUtility {
    private static final String NAME = "com.quillon.sdk.utility.NativeUtility";
    private static String country = "USA";

    private NativeUtility() {}

    public static String getCountryCode() {
        CallRecord.record(NAME, "getCountryCode");
        return country;
    }

    /** Not recorded: the device's setting; "" makes getCountryCode answer null. */
    public static void setCountry(String threeLetterCode) {
        country = threeLetterCode.isEmpty() ? null : threeLetterCode;
    }
}
