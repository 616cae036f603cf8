/*
 * Names severities for display and packs three on/off switches into one severity mask.
 */
#include <velmora/logging/category_config.h>

#include <velmora/support/errors.h>

namespace velmora::logging {

const char* SeverityName(Severity severity) {
    switch (severity) {
        case Severity::None: return "None";
        case Severity::Info: return "Info";
        case Severity::Warning: return "Warning";
        case Severity::Error: return "Error";
        case Severity::All: return "All";
    }
    // Reached by a value that equals none of the named ones, such as a combination of flags.
    return "Mask";
}

Severity CategoryConfig::EvaluateSeverityFilter(bool logInfo, bool logWarning, bool logError) {
    Severity mask = Severity::None;
    if (logInfo) mask |= Severity::Info;
    if (logWarning) mask |= Severity::Warning;
    if (logError) mask |= Severity::Error;
    return mask;
}

Severity CategoryConfig::EvaluateSeverityFilter(std::span<const bool> severityStates) {
    // Span indexing is unchecked, so a short input must be refused here; elements past the third
    // are ignored.
    if (severityStates.size() < 3) throw IndexOutOfRangeException("Index was outside the bounds of the array.");
    return EvaluateSeverityFilter(severityStates[0], severityStates[1], severityStates[2]);
}

}  // namespace velmora::logging
