package com.velmora.advertisements.listener;

/** What the advertisements reader answers. */
public interface AdvertisingIdentifierStatusListener {
    void onAdvertisingIdentifierStatusReceived(String adId, String errorMessage, boolean isLimitTrackingEnabled);
}
