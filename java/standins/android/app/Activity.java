package android.app;

import android.content.Context;
import android.content.Intent;
import android.content.pm.PackageManager;
import com.velmora.testing.CallRecord;
import java.util.ArrayList;
import java.util.List;

/** Stand-in of the game's activity: its package manager, system services and the intents it starts. */
public final class Activity extends Context {
    private static final String NAME = "android.app.Activity";
    private final PackageManager packageManager = new PackageManager();
    private final android.view.WindowManager windowManager = new android.view.WindowManager();
    private final ActivityManager activityManager = new ActivityManager();
    private final String packageName;
    private final List<String> started = new ArrayList<>();

    public Activity(String packageName) {
        this.packageName = packageName;
        PackageManager.install(packageName);
    }

    public PackageManager getPackageManager() {
        CallRecord.record(NAME, "getPackageManager");
        return packageManager;
    }

    public android.view.WindowManager getWindowManager() {
        CallRecord.record(NAME, "getWindowManager");
        return windowManager;
    }

    @Override
    public Object getSystemService(String name) {
        CallRecord.record(NAME, "getSystemService", name);
        return "activity".equals(name) ? activityManager : null;
    }

    public String getPackageName() {
        CallRecord.record(NAME, "getPackageName");
        return packageName;
    }

    public void startActivity(Intent intent) {
        CallRecord.record(NAME, "startActivity", intent);
        if (intent == null) throw new NullPointerException("intent is null");
        String action = intent.toString();
        started.add(action);
    }

    public String[] startedIntents() {
        return started.toArray(new String[0]);
    }
}
