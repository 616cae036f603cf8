/*
 * Holds the single static copy of the values, replaced as a whole.
 */
#include <velmora/foundation/application.h>

namespace velmora::foundation {

ApplicationPaths Application::values_;

void Application::CacheRuntimeValues(const ApplicationPaths& paths) { values_ = paths; }

}  // namespace velmora::foundation
