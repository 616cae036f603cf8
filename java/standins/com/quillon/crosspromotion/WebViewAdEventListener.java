package com.quillon.crosspromotion;

/** What the web-view ad plug-in reports to the game. */
public interface WebViewAdEventListener {
    void OnAdEventReceived(String adId, String eventId, String data);
}
