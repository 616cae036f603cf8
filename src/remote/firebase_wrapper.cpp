/*
 * Creates the shared analytics implementation at the first request and hands out the same object
 * afterwards.
 */
#include <velmora/remote/firebase_wrapper.h>
#include <velmora/remote/firebase_wrapper_testing.h>

#include <velmora/remote/implementation_lookup.h>

namespace velmora::remote {

namespace {
std::shared_ptr<IFirebase>& Kept() {
    static std::shared_ptr<IFirebase> instance;
    return instance;
}
}  // namespace

std::shared_ptr<IFirebase> FirebaseWrapper::Instance() {
    auto& kept = Kept();
    // Assigned only after the lookup succeeds; a throw leaves it empty for another try.
    if (!kept) kept = detail::CreateFirstImplementation<IFirebase>(NoImplementationMessage);
    return kept;
}

// Never starts a lookup.
std::shared_ptr<IFirebase> FirebaseWrapper::InstanceOrNull() { return Kept(); }

void ResetFirebaseWrapperForTests() { Kept().reset(); }

}  // namespace velmora::remote
