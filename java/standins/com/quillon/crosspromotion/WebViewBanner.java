package com.quillon.crosspromotion;

import com.velmora.testing.CallRecord;

/**
 * Stand-in of the web-view plug-in's Banner class: records the game's calls;
 * emit() plays the plug-in reporting an event, from a thread of its own.
 */
public final class WebViewBanner {
    private static final String NAME = "com.quillon.crosspromotion.WebViewBanner";
    private static WebViewAdEventListener listener;

    private WebViewBanner() {}

    public static synchronized void SetAdEventListener(WebViewAdEventListener l) {
        CallRecord.record(NAME, "SetAdEventListener", l);
        listener = l;
    }

    public static void ShowBanner(String bannerId, String htmlContentPath, String displayContent) {
        CallRecord.record(NAME, "ShowBanner", bannerId, htmlContentPath, displayContent);
    }

    public static void HideBanner() {
        CallRecord.record(NAME, "HideBanner");
    }

    public static void UnloadBanner() {
        CallRecord.record(NAME, "UnloadBanner");
    }

    /** Not recorded: it is the plug-in speaking, not the game. Joins the thread it reports from. */
    public static void emit(String adId, String eventId, String data) throws InterruptedException {
        final WebViewAdEventListener l;
        synchronized (WebViewBanner.class) {
            l = listener;
        }
        if (l == null) return;
        Thread t = new Thread(() -> l.OnAdEventReceived(adId, eventId, data), "WebViewPlugin");
        t.start();
        t.join();
    }
}
