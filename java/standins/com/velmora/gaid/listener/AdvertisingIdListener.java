package com.velmora.gaid.listener;

/** What the advertising identifier reader answers. */
public interface AdvertisingIdListener {
    void AdvertisingIdInfoReceived(boolean isLimitAdTrackingEnabled, String id, String errorMessage);
}
