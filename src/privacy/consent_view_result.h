#pragma once
// Outcome of a consent view or a consent ask: either an error text (nothing
// applied) or the new state of each type that was decided.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <velmora/privacy/consent_type.h>

namespace velmora::privacy {

class ConsentViewResult {
public:
    ConsentViewResult() : consentsStates_(std::vector<ConsentState>{}) {}
    explicit ConsentViewResult(std::vector<ConsentState> states) : consentsStates_(std::move(states)) {}
    static ConsentViewResult FromError(std::string error) {
        ConsentViewResult r;
        r.error_ = std::move(error);
        r.consentsStates_.reset();
        return r;
    }

    // Empty on success.
    const std::string& Error() const { return error_; }
    bool HasError() const { return !error_.empty(); }
    // The decided states; nullptr when the result carries an error.
    const std::vector<ConsentState>* ConsentsStates() const { return consentsStates_ ? &*consentsStates_ : nullptr; }

private:
    std::string error_;
    std::optional<std::vector<ConsentState>> consentsStates_;
};

}  // namespace velmora::privacy
