package android.content;

import com.velmora.testing.CallRecord;
import java.util.ArrayList;
import java.util.List;

/** Stand-in: action, package, categories and flags; every call is recorded. */
public final class Intent {
    private static final String NAME = "android.content.Intent";
    private String action;
    private String pkg;
    private final List<String> categories = new ArrayList<>();
    private int flags;

    public Intent(String action) {
        CallRecord.record(NAME, "<init>", action);
        this.action = action;
    }

    /** The launch intent of a package, as the platform makes it (not recorded). */
    public static Intent launcher(String packageName) {
        Intent intent = new Intent();
        intent.action = "android.intent.action.MAIN";
        intent.categories.add("android.intent.category.LAUNCHER");
        intent.pkg = packageName;
        return intent;
    }

    private Intent() {}

    public String getAction() {
        CallRecord.record(NAME, "getAction");
        return action;
    }

    public String getPackage() {
        CallRecord.record(NAME, "getPackage");
        return pkg;
    }

    public Intent setPackage(String value) {
        CallRecord.record(NAME, "setPackage", value);
        pkg = value;
        return this;
    }

    public Intent addCategory(String category) {
        CallRecord.record(NAME, "addCategory", category);
        categories.add(category);
        return this;
    }

    public Intent addFlags(int value) {
        CallRecord.record(NAME, "addFlags", value);
        flags |= value;
        return this;
    }

    public int getFlags() {
        CallRecord.record(NAME, "getFlags");
        return flags;
    }

    @Override
    public String toString() {
        StringBuilder b = new StringBuilder("Intent {");
        if (action != null && !action.isEmpty()) b.append(" act=").append(action);
        if (!categories.isEmpty()) b.append(" cat=[").append(String.join(",", categories)).append(']');
        if (flags != 0) b.append(" flg=0x").append(Integer.toHexString(flags));
        if (pkg != null && !pkg.isEmpty()) b.append(" pkg=").append(pkg);
        return b.append(" }").toString();
    }
}
