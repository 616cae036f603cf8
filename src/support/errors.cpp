#include <velmora/support/errors.h>

namespace velmora {

std::string Exception::ToString() const {
    std::string text(TypeName());
    text.append(": ").append(what());
    if (inner_) text.append("\n ---> ").append(DescribeException(inner_));
    return text;
}

std::string DescribeException(const std::exception& e) {
    if (auto* own = dynamic_cast<const Exception*>(&e)) return own->ToString();
    std::string text("std::exception: ");
    text.append(e.what());
    return text;
}

std::string DescribeException(std::exception_ptr e) {
    if (!e) return {};
    try {
        // Rethrowing is the only standard way to see the type behind an exception_ptr.
        std::rethrow_exception(e);
    } catch (const std::exception& ex) {
        return DescribeException(ex);
    } catch (...) {
        return "unknown exception";
    }
}

}  // namespace velmora
