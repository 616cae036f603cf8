package android.content.pm;

import android.content.Intent;
import com.velmora.testing.CallRecord;
import java.util.HashSet;
import java.util.Set;

/** Stand-in: the launch intent of installed packages; every query is recorded. */
public final class PackageManager {
    private static final String NAME = "android.content.pm.PackageManager";
    private static final Set<String> INSTALLED = new HashSet<>();

    /** Test hooks. */
    public static synchronized void install(String packageName) { INSTALLED.add(packageName); }
    public static synchronized void uninstall(String packageName) { INSTALLED.remove(packageName); }
    public static synchronized boolean isInstalled(String packageName) { return INSTALLED.contains(packageName); }

    public Intent getLaunchIntentForPackage(String packageName) {
        CallRecord.record(NAME, "getLaunchIntentForPackage", packageName);
        if (packageName == null) throw new NullPointerException("packageName is null");
        if (!isInstalled(packageName)) return null;
        return Intent.launcher(packageName);
    }
}
