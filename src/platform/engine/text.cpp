/*
 * Stores the text, counts a new layout, then tells the listeners.
 */
#include <velmora/platform/engine/text.h>

namespace velmora::platform::engine {

void Text::SetText(std::string text) {
    text_ = std::move(text);
    ++layoutVersion_;
    TextChanged.Raise(text_);
}

}  // namespace velmora::platform::engine
