package com.velmora.testing;

/** Unrecorded: what the benchmark and the long loops call. */
public final class Text {
    private Text() {}

    /** UTF-16 code units. */
    public static int length(String text) {
        return text.length();
    }
}
