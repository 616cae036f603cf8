package com.velmora.gaid;

import com.velmora.gaid.listener.AdvertisingIdListener;
import com.velmora.testing.CallRecord;
import java.util.ArrayList;
import java.util.List;

/**
 * Stand-in of the advertising identifier reader: records each fetch and keeps
 * its listener; answer() answers every waiting listener from a thread of the
 * reader's own, as the real one does.
 */
public final class GoogleAdvertisingId {
    private static final String NAME = "com.velmora.gaid.GoogleAdvertisingId";
    private static final List<AdvertisingIdListener> WAITING = new ArrayList<>();

    private GoogleAdvertisingId() {}

    public static void fetchAdvertisingIdInfo(AdvertisingIdListener listener) {
        CallRecord.record(NAME, "fetchAdvertisingIdInfo", listener);
        synchronized (WAITING) {
            WAITING.add(listener);
        }
    }

    /** Answers the waiting listeners and forgets them; returns how many there were. Not recorded. */
    public static int answer(final boolean isLimitAdTrackingEnabled, final String id, final String errorMessage)
            throws InterruptedException {
        final List<AdvertisingIdListener> listeners;
        synchronized (WAITING) {
            listeners = new ArrayList<>(WAITING);
            WAITING.clear();
        }
        Thread t = new Thread(() -> {
            for (AdvertisingIdListener l : listeners) l.AdvertisingIdInfoReceived(isLimitAdTrackingEnabled, id, errorMessage);
        }, "gaid-answer");
        t.start();
        t.join();
        return listeners.size();
    }
}
