#pragma once
// layer-private: only this layer's sources include it; not installed.
// Finds and creates the first registered implementation of an interface in
// the running type registry, logging "Created: {0}" with its type name.
#include <memory>
#include <string>
#include <typeindex>

#include <velmora/logging/log.h>
#include <velmora/support/errors.h>
#include <velmora/support/type_registry.h>

namespace velmora::remote::detail {

template <class I>
std::shared_ptr<I> CreateFirstImplementation(const char* noImplementationMessage) {
    auto registry = TypeRegistry::Current();
    for (const TypeInfo* type : registry->TypesAssignableTo(std::type_index(typeid(I)))) {
        if (type->IsAbstract() || !type->CanCreate()) continue;
        auto created = registry->Create<I>(*type);
        if (!created) continue;
        logging::Log::InfoFormat("Created: {0}", type->FullName());
        return created;
    }
    throw InvalidOperationException(noImplementationMessage);
}

}  // namespace velmora::remote::detail
