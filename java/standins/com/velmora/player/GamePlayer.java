package com.velmora.player;

import android.app.Activity;

/** Stand-in of the player class: the game's activity as plug-ins reach it. */
public final class GamePlayer {
    public static Activity currentActivity = new Activity("com.marlowbyte.taptussle");

    private GamePlayer() {}
}
