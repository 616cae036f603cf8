/*
 * Walks from the current activity to its package manager through Java calls and turns the launch
 * intent lookup into a yes or no.
 */
#include <velmora/crosspromo/ad_filter.h>

#include <velmora/platform/android/java_class.h>

namespace velmora::crosspromo {

namespace android = platform::android;

bool LocalAdFilter::CanShowAd(const AdFilterArgs& args) {
    try {
        auto activity =
            android::JavaClass("com.velmora.player.GamePlayer").GetStatic<android::JavaObject>("currentActivity");
        if (!activity) return true;
        auto packages = activity.Call<android::JavaObject>("getPackageManager");
        if (!packages) return true;
        auto intent = packages.Call<android::JavaObject>("getLaunchIntentForPackage", args.bundleId);
        // A null intent means no launchable app under that id, so the ad may be shown.
        return intent.IsNull();
    } catch (const std::exception&) {
        return true;
    }
}

}  // namespace velmora::crosspromo
