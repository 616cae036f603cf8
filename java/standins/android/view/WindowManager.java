package android.view;

import com.velmora.testing.CallRecord;

/** Stand-in: the default display. */
public final class WindowManager {
    private static final String NAME = "android.view.WindowManager";
    private final Display display = new Display();

    public Display getDefaultDisplay() {
        CallRecord.record(NAME, "getDefaultDisplay");
        return display;
    }
}
