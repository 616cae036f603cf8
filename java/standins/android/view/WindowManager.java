package android.view;

import com.velmora.testing.CallRecord;

/** Stand-in: the default display. */
public final class WindowManager {
    private static final String NAME = "android.view.WindowManager";
    private static String failure;
    private final Display display = new Display();

    public Display getDefaultDisplay() {
        CallRecord.record(NAME, "getDefaultDisplay");
        String message;
        synchronized (WindowManager.class) {
            message = failure;
        }
        if (message != null) throw new IllegalStateException(message);
        return display;
    }

    /** Not recorded: getDefaultDisplay throws IllegalStateException(message) until reset. */
    public static synchronized void failWith(String message) { failure = message; }

    public static synchronized void reset() { failure = null; }
}
