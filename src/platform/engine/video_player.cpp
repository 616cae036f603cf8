/*
 * Simulates playback from a clip's length alone. Play reads the header and starts the clock,
 * OnFrame advances it and handles the end, and Draw fills the target with a colour when a new
 * second begins.
 */
#include <velmora/platform/engine/video_player.h>

#include <functional>

#include <velmora/platform/engine/engine.h>
#include <velmora/platform/engine/mp4_header.h>
#include <velmora/platform/engine/texture.h>

namespace velmora::platform::engine {

void VideoPlayer::SetUrl(std::string url) {
    url_ = std::move(url);
    // Play returns at once while playing, so the old clip must be stopped first.
    playing_ = false;
    time_ = length_ = 0;
    if (playOnAwake_) Play();
}

void VideoPlayer::Play() {
    if (playing_) return;
    std::string error;
    const auto info = ReadMp4File(url_, &error);
    if (!info || info->Seconds() <= 0) {
        playing_ = false;
        ErrorReceived.Raise(*this, "Cannot play " + url_ + ": " + (info ? std::string("empty clip") : error));
        return;
    }
    length_ = info->Seconds();
    time_ = 0;
    playing_ = true;
    Draw();
}

void VideoPlayer::Stop() {
    playing_ = false;
    time_ = 0;
}

void VideoPlayer::OnFrame() {
    if (!playing_) return;
    time_ += GetEngine().Time().unscaledDeltaTime;
    if (time_ >= length_) {
        if (looping_) {
            // Keeps the overshoot, even over several passes: with a length of 4, a time of 9.5
            // becomes 9.5 - 4 * 2 = 1.5.
            time_ -= length_ * static_cast<int>(time_ / length_);
        } else {
            playing_ = false;
            time_ = length_;
        }
        LoopPointReached.Raise(*this);  // a handler may stop, restart or destroy the player
        if (IsDestroyed()) return;
    }
    if (playing_ && static_cast<long long>(time_) != drawnSecond_) Draw();
}

void VideoPlayer::Draw() {
    if (renderMode_ != RenderMode::RenderTexture || !target_) return;
    // Adding the second changes the lowest byte, so red differs from one second to the next.
    const auto seed = std::hash<std::string>{}(url_) + static_cast<std::size_t>(time_);
    drawnSecond_ = static_cast<long long>(time_);
    target_->Clear(Color32{static_cast<std::uint8_t>(seed), static_cast<std::uint8_t>(seed >> 8),
                           static_cast<std::uint8_t>(seed >> 16), 255});
    ++framesDrawn_;
}

}  // namespace velmora::platform::engine
