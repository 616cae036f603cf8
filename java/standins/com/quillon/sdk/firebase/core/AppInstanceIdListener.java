package com.quillon.sdk.firebase.core;

/** Receives the app instance id the analytics bridge was asked for. */
public interface AppInstanceIdListener {
    void AppInstanceIdReceived(String appInstanceId);
}
