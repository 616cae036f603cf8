package android.os;

import com.velmora.testing.CallRecord;
import java.util.Map;
import java.util.TreeMap;

/** Stand-in: typed values by key; every call is recorded. */
public final class Bundle {
    private static final String NAME = "android.os.Bundle";
    private final Map<String, Object> entries = new TreeMap<>();

    public Bundle() {
        CallRecord.record(NAME, "<init>");
    }

    private void put(String method, String key, Object value) {
        CallRecord.record(NAME, method, key, value);
        entries.put(key, value);
    }

    private Object get(String method, String key, Class<?> type, Object fallback) {
        CallRecord.record(NAME, method, key);
        Object value = entries.get(key);
        return value != null && type.isInstance(value) ? value : fallback;
    }

    public void putString(String key, String value) { put("putString", key, value); }
    public void putInt(String key, int value) { put("putInt", key, value); }
    public void putLong(String key, long value) { put("putLong", key, value); }
    public void putDouble(String key, double value) { put("putDouble", key, value); }
    public void putFloat(String key, float value) { put("putFloat", key, value); }
    public void putBoolean(String key, boolean value) { put("putBoolean", key, value); }

    public String getString(String key) { return (String) get("getString", key, String.class, null); }
    public int getInt(String key) { return (Integer) get("getInt", key, Integer.class, 0); }
    public long getLong(String key) { return (Long) get("getLong", key, Long.class, 0L); }
    public double getDouble(String key) { return (Double) get("getDouble", key, Double.class, 0.0); }
    public float getFloat(String key) { return (Float) get("getFloat", key, Float.class, 0.0f); }
    public boolean getBoolean(String key) { return (Boolean) get("getBoolean", key, Boolean.class, false); }

    public boolean containsKey(String key) {
        CallRecord.record(NAME, "containsKey", key);
        return entries.containsKey(key);
    }

    public int size() {
        CallRecord.record(NAME, "size");
        return entries.size();
    }

    @Override
    public String toString() {
        StringBuilder b = new StringBuilder("Bundle[{");
        boolean first = true;
        for (Map.Entry<String, Object> e : entries.entrySet()) {
            if (!first) b.append(", ");
            b.append(e.getKey()).append('=').append(CallRecord.text(e.getValue()));
            first = false;
        }
        return b.append("}]").toString();
    }
}
