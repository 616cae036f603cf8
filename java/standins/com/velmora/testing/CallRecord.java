package com.velmora.testing;

import java.util.ArrayList;
import java.util.List;

/**
 * What the stand-in classes were called with, in call order: one entry per
 * call, "class\tmethod\targuments", the arguments written as the native
 * interop writes them in its call log (5, 5L, 1.5f, 1.5, [a, b], byte[3]).
 */
public final class CallRecord {
    private static final List<String> ENTRIES = new ArrayList<>();

    private CallRecord() {}

    public static void record(String className, String method, Object... args) {
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < args.length; ++i) {
            if (i > 0) b.append(", ");
            b.append(text(args[i]));
        }
        synchronized (ENTRIES) {
            ENTRIES.add(className + "\t" + method + "\t" + b);
        }
    }

    public static String[] entries() {
        synchronized (ENTRIES) {
            return ENTRIES.toArray(new String[0]);
        }
    }

    public static void clear() {
        synchronized (ENTRIES) {
            ENTRIES.clear();
        }
    }

    public static String text(Object value) {
        if (value == null) return "null";
        if (value instanceof Long) return value + "L";
        if (value instanceof Float) return value + "f";
        if (value instanceof byte[]) return "byte[" + ((byte[]) value).length + "]";
        if (value instanceof String[]) return "[" + String.join(", ", (String[]) value) + "]";
        return value.toString();
    }
}
