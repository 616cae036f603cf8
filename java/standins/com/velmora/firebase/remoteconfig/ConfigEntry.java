package com.velmora.firebase.remoteconfig;

/** One fetched remote value. */
public final class ConfigEntry {
    public final String key;
    public final String value;

    public ConfigEntry(String key, String value) {
        this.key = key;
        this.value = value;
    }
}
