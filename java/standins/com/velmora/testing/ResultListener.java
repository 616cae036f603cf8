package com.velmora.testing;

/** A listener the recording plug-in answers. */
public interface ResultListener {
    void onResult(String id, boolean ok);

    String name();
}
