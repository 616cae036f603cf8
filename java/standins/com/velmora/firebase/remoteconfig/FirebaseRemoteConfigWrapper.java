package com.velmora.firebase.remoteconfig;

import com.velmora.testing.CallRecord;
import java.util.ArrayList;
import java.util.List;

/**
 * Stand-in of the remote-config bridge: one instance, a listener it answers
 * from a thread of its own (as the vendor client does), and the table the
 * next fetch delivers. Every call of the bridge's interface is recorded.
 */
public final class FirebaseRemoteConfigWrapper {
    private static final String NAME = "com.velmora.firebase.remoteconfig.FirebaseRemoteConfigWrapper";
    private static final FirebaseRemoteConfigWrapper INSTANCE = new FirebaseRemoteConfigWrapper();
    private static volatile String[] nextTable = new String[0];

    private FirebaseRemoteConfigListener listener;
    private final List<ConfigEntry> entries = new ArrayList<>();

    private FirebaseRemoteConfigWrapper() {}

    public static FirebaseRemoteConfigWrapper getInstance() {
        CallRecord.record(NAME, "getInstance");
        return INSTANCE;
    }

    /** For tests: what the next fetch answers, as key, value, key, value... */
    public static void setNextTable(String[] keysAndValues) {
        nextTable = keysAndValues.clone();
    }

    /** For tests: drops the listener, as a fresh process has none. */
    public static void forgetListener() {
        synchronized (INSTANCE) {
            INSTANCE.listener = null;
        }
    }

    public synchronized void setListener(FirebaseRemoteConfigListener listener) {
        CallRecord.record(NAME, "setListener", listener);
        this.listener = listener;
    }

    public void initialize(long minimumFetchIntervalSeconds) {
        CallRecord.record(NAME, "initialize", minimumFetchIntervalSeconds);
        answer(new Runnable() {
            @Override
            public void run() {
                listener().InitializeSucceeded();
            }
        });
    }

    public void fetch() {
        CallRecord.record(NAME, "fetch");
        final String[] table = nextTable;
        answer(new Runnable() {
            @Override
            public void run() {
                synchronized (FirebaseRemoteConfigWrapper.this) {
                    entries.clear();
                    for (int i = 0; i + 1 < table.length; i += 2) entries.add(new ConfigEntry(table[i], table[i + 1]));
                }
                listener().FetchSucceeded();
            }
        });
    }

    public synchronized List<ConfigEntry> getConfigEntries() {
        CallRecord.record(NAME, "getConfigEntries");
        return new ArrayList<>(entries);
    }

    private synchronized FirebaseRemoteConfigListener listener() {
        return listener;
    }

    private static void answer(Runnable callback) {
        Thread t = new Thread(callback, "remote-config");
        t.start();
        try {
            t.join();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }
}
