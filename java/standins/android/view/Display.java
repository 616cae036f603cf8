package android.view;

import android.util.DisplayMetrics;
import com.velmora.testing.CallRecord;

/** Stand-in of the default display: fills metrics from what the test sets. */
public final class Display {
    private static final String NAME = "android.view.Display";
    private static int width = 1080;
    private static int height = 1920;
    private static float dpi = 160f;

    public void getMetrics(DisplayMetrics metrics) {
        CallRecord.record(NAME, "getMetrics", "android.util.DisplayMetrics");
        metrics.widthPixels = width;
        metrics.heightPixels = height;
        metrics.xdpi = dpi;
        metrics.ydpi = dpi;
        metrics.densityDpi = Math.round(dpi);
        metrics.density = metrics.densityDpi / 160f;
        metrics.scaledDensity = metrics.density;
    }

    /** Not recorded: the device. */
    public static void set(int widthPixels, int heightPixels, float dotsPerInch) {
        width = widthPixels;
        height = heightPixels;
        dpi = dotsPerInch;
    }
}
