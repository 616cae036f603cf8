package com.velmora.interop;

/** The Java side's way to a scene object: names an object and a handler and passes one text. */
public final class MessageChannel {
    private MessageChannel() {}

    /** Any thread; the handler runs on the game's main thread. */
    public static native void sendMessage(String objectName, String method, String text);
}
