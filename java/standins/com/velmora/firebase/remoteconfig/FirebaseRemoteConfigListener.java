package com.velmora.firebase.remoteconfig;

/** What the remote-config bridge reports back. */
public interface FirebaseRemoteConfigListener {
    void InitializeSucceeded();

    void FetchSucceeded();

    void FetchFailed();
}
