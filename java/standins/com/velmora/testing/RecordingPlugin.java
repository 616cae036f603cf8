package com.velmora.testing;

import android.os.Bundle;
import com.velmora.interop.MessageChannel;

/**
 * A plug-in as the bridges call one: static calls of every value kind, a
 * listener it keeps and answers (also from a thread of its own), failures,
 * fields and the message channel. Every call is recorded.
 */
public final class RecordingPlugin {
    private static final String NAME = "com.velmora.testing.RecordingPlugin";
    public static String VERSION = "1.0";
    private static ResultListener listener;

    public int level;
    private final String name;

    public RecordingPlugin(String name) {
        CallRecord.record(NAME, "<init>", name);
        this.name = name;
        this.level = name.length();
    }

    public String name() {
        CallRecord.record(NAME, "name");
        return name;
    }

    public static String echo(String text) {
        CallRecord.record(NAME, "echo", text);
        return text;
    }

    /** A text with an unpaired high surrogate between "a" and "b". */
    public static String loneSurrogate() {
        CallRecord.record(NAME, "loneSurrogate");
        return "a\uD800b";
    }

    public static long echoLong(long value) {
        CallRecord.record(NAME, "echoLong", value);
        return value;
    }

    public static double echoDouble(double value) {
        CallRecord.record(NAME, "echoDouble", value);
        return value;
    }

    public static float echoFloat(float value) {
        CallRecord.record(NAME, "echoFloat", value);
        return value;
    }

    public static boolean echoBoolean(boolean value) {
        CallRecord.record(NAME, "echoBoolean", value);
        return value;
    }

    public static String[] echoStrings(String[] values) {
        CallRecord.record(NAME, "echoStrings", (Object) values);
        return values;
    }

    public static byte[] reverse(byte[] bytes) {
        CallRecord.record(NAME, "reverse", (Object) bytes);
        byte[] out = new byte[bytes.length];
        for (int i = 0; i < bytes.length; ++i) out[i] = bytes[bytes.length - 1 - i];
        return out;
    }

    /** Writes value into every byte of the caller's buffer. */
    public static void fill(byte[] buffer, int value) {
        CallRecord.record(NAME, "fill", buffer, value);
        for (int i = 0; i < buffer.length; ++i) buffer[i] = (byte) value;
    }

    public static void fail(String message) {
        CallRecord.record(NAME, "fail", message);
        throw new IllegalStateException(message);
    }

    public static String describe(Bundle bundle) {
        CallRecord.record(NAME, "describe", bundle);
        return bundle == null ? "none" : bundle.toString();
    }

    public static void listen(ResultListener l) {
        CallRecord.record(NAME, "listen", l);
        listener = l;
    }

    public static void forget() {
        CallRecord.record(NAME, "forget");
        listener = null;
    }

    /** Answers the listener on the calling thread; returns what its name() said. */
    public static String answer(String id, boolean ok) {
        CallRecord.record(NAME, "answer", id, ok);
        listener.onResult(id, ok);
        return listener.name();
    }

    /** Answers the listener from a thread of the plug-in's own, then waits for it. */
    public static String answerFromOwnThread(String id, boolean ok) throws InterruptedException {
        CallRecord.record(NAME, "answerFromOwnThread", id, ok);
        final ResultListener l = listener;
        final String[] failure = {null};
        Thread t = new Thread(() -> {
            try {
                l.onResult(id, ok);
            } catch (RuntimeException e) {
                failure[0] = e.getClass().getName() + ": " + e.getMessage();
            }
        }, "plugin-answer");
        t.start();
        t.join();
        return failure[0] == null ? "answered" : failure[0];
    }

    /** The listener's answer, or the exception its call raised in Java. */
    public static String tryAnswer(String id, boolean ok) {
        CallRecord.record(NAME, "tryAnswer", id, ok);
        try {
            listener.onResult(id, ok);
            return "answered";
        } catch (RuntimeException e) {
            return e.getClass().getName() + ": " + e.getMessage();
        }
    }

    /** Sends a text to a scene object from a thread of the plug-in's own. */
    public static void sendFromOwnThread(String object, String method, String text) throws InterruptedException {
        CallRecord.record(NAME, "sendFromOwnThread", object, method, text);
        Thread t = new Thread(() -> MessageChannel.sendMessage(object, method, text), "plugin-send");
        t.start();
        t.join();
    }
}
