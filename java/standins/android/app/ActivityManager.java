package android.app;

import com.velmora.testing.CallRecord;

/** Stand-in: the device's memory, from what the test sets (4 GiB by default). */
public final class ActivityManager {
    private static final String NAME = "android.app.ActivityManager";
    private static final long DEFAULT_TOTAL = 4L * 1024 * 1024 * 1024;
    private static long total = DEFAULT_TOTAL;
    private static String failure;

    /** Filled by getMemoryInfo. */
    public static final class MemoryInfo {
        public long availMem;
        public long totalMem;
        public long threshold;
        public boolean lowMemory;

        public MemoryInfo() {}
    }

    public void getMemoryInfo(MemoryInfo outInfo) {
        CallRecord.record(NAME, "getMemoryInfo", outInfo == null ? null : outInfo.getClass().getName());
        if (outInfo == null) throw new NullPointerException("outInfo is null");
        String message;
        synchronized (ActivityManager.class) {
            message = failure;
        }
        if (message != null) throw new IllegalStateException(message);
        synchronized (ActivityManager.class) {
            outInfo.totalMem = total;
        }
        outInfo.availMem = outInfo.totalMem / 2;
        outInfo.threshold = outInfo.totalMem / 16;
    }

    /** Not recorded: the device. */
    public static synchronized void setTotalMem(long bytes) { total = bytes; }

    /** Not recorded: getMemoryInfo throws IllegalStateException(message) until reset. */
    public static synchronized void failWith(String message) { failure = message; }

    public static synchronized void reset() {
        total = DEFAULT_TOTAL;
        failure = null;
    }
}
