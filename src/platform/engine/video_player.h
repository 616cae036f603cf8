#pragma once
// Plays a local video file into a render texture. The clip's length comes
// from the file's own header (MP4); playback advances on real time each
// frame (a new picture each second), and each pass over the end raises LoopPointReached (then loops or
// stops). Frames are drawn as a flat colour that changes with the clip and
// the second, which is what a headless engine can show. Main thread only.
#include <string>

#include <velmora/platform/engine/scene_object.h>
#include <velmora/support/event.h>

namespace velmora::platform::engine {

class RenderTexture;

class VideoPlayer final : public Behaviour {
public:
    enum class Source { VideoClip, Url };
    enum class RenderMode { RenderTexture, None };
    enum class AudioOutputMode { None, Direct };

    void SetSource(Source source) { source_ = source; }
    void SetRenderMode(RenderMode mode) { renderMode_ = mode; }
    void SetAudioOutputMode(AudioOutputMode mode) { audioOutput_ = mode; }
    void SetTargetTexture(RenderTexture* texture) { target_ = texture; }
    RenderTexture* TargetTexture() const { return target_; }
    void SetLooping(bool looping) { looping_ = looping; }
    bool IsLooping() const { return looping_; }
    // Starts the clip at once unless PlayOnAwake is off.
    void SetUrl(std::string url);
    const std::string& Url() const { return url_; }
    void SetPlayOnAwake(bool on) { playOnAwake_ = on; }

    // Reads the clip's header; ErrorReceived when it cannot be read.
    void Play();
    void Stop();
    bool IsPlaying() const { return playing_; }
    // Seconds into the clip, and its length (0 until prepared).
    double Time() const { return time_; }
    double Length() const { return length_; }
    int FramesDrawn() const { return framesDrawn_; }

    Event<VideoPlayer&> LoopPointReached;
    Event<VideoPlayer&, const std::string&> ErrorReceived;

protected:
    void OnFrame() override;
    void OnDestroyed() override { Stop(); }

private:
    void Draw();

    Source source_ = Source::VideoClip;
    RenderMode renderMode_ = RenderMode::RenderTexture;
    AudioOutputMode audioOutput_ = AudioOutputMode::Direct;
    RenderTexture* target_ = nullptr;
    std::string url_;
    bool looping_ = false;
    bool playOnAwake_ = true;
    bool playing_ = false;
    double time_ = 0;
    double length_ = 0;
    int framesDrawn_ = 0;
    long long drawnSecond_ = -1;
};

}  // namespace velmora::platform::engine
