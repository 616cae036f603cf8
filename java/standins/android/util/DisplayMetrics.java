package android.util;

/** Stand-in: the fields the game reads. */
public final class DisplayMetrics {
    public float density;
    public float scaledDensity;
    public float xdpi;
    public float ydpi;
    public int densityDpi;
    public int widthPixels;
    public int heightPixels;
}
