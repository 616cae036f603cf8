/*
 * Holds a display's size, density and orientation as plain values, with a portrait default.
 */
#pragma once

namespace velmora::platform::engine {

enum class ScreenOrientation { Portrait, PortraitUpsideDown, LandscapeLeft, LandscapeRight };

struct Screen {
    int width = 1080;
    int height = 1920;
    float dpi = 420;
    ScreenOrientation orientation = ScreenOrientation::Portrait;
};

}  // namespace velmora::platform::engine
