/*
 * Keeps a process-wide pointer to the reporter constructed last and counts the values given to an
 * enabled one.
 */
#include <velmora/facade/conversion_reporter.h>

namespace velmora::facade {
namespace {
ConversionReporter* current = nullptr;
}

ConversionReporter::ConversionReporter() { current = this; }

ConversionReporter::~ConversionReporter() {
    // A newer reporter may have taken the slot already; its pointer must survive this one's end.
    if (current == this) current = nullptr;
}

ConversionReporter* ConversionReporter::Instance() { return current; }

void ConversionReporter::UpdateConversionValue(float) {
    if (!enabled_) return;
    ++reports_;
}

void MidCoreConversionReporter::UpdateConversionValue(float) {}

}  // namespace velmora::facade
