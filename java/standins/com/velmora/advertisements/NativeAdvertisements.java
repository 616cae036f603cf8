package com.velmora.advertisements;

import com.velmora.advertisements.listener.AdvertisingIdentifierStatusListener;
import com.velmora.testing.CallRecord;

/**
 * Stand-in of the advertisements reader: one instance, a listener it keeps,
 * and answer() to answer it from a thread of the reader's own.
 */
public final class NativeAdvertisements {
    private static final String NAME = "com.velmora.advertisements.NativeAdvertisements";
    private static final NativeAdvertisements INSTANCE = new NativeAdvertisements();
    private AdvertisingIdentifierStatusListener listener;

    private NativeAdvertisements() {}

    public static NativeAdvertisements getInstance() {
        CallRecord.record(NAME, "getInstance");
        return INSTANCE;
    }

    public synchronized void setAdvertisingIdentifierStatusListener(AdvertisingIdentifierStatusListener l) {
        CallRecord.record(NAME, "setAdvertisingIdentifierStatusListener", l);
        listener = l;
    }

    public void determineAdvertisingInfo() {
        CallRecord.record(NAME, "determineAdvertisingInfo");
    }

    /** Answers the listener; false without one. Not recorded. */
    public static boolean answer(final String adId, final String errorMessage, final boolean isLimitTrackingEnabled)
            throws InterruptedException {
        final AdvertisingIdentifierStatusListener l;
        synchronized (INSTANCE) {
            l = INSTANCE.listener;
        }
        if (l == null) return false;
        Thread t = new Thread(() -> l.onAdvertisingIdentifierStatusReceived(adId, errorMessage, isLimitTrackingEnabled),
                "advertisements-answer");
        t.start();
        t.join();
        return true;
    }
}
