/*
 * Indexes type descriptions by name and by C++ type, and walks their declared base links to answer
 * assignability and convert pointers. The constructor fills the tables; the maps hold raw pointers
 * whose objects types_ keeps alive. PathTo is the walk shared by IsAssignableTo and Upcast. One
 * registry at a time is current for the process, swapped under a mutex, with a counter that goes
 * up on each install.
 */
#include <velmora/support/type_registry.h>

#include <atomic>
#include <cstdlib>
#include <cxxabi.h>
#include <memory>

#include <velmora/support/errors.h>
#include <velmora/support/text.h>

namespace velmora {

// Splits at the first comma and ignores everything from a second one: "a.B , mod, x" gives "a.B"
// and "mod". Both parts are views into `text`, which must outlive them.
QualifiedTypeName ParseQualifiedTypeName(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return {TrimWhitespace(text), {}};
    std::string_view rest = text.substr(comma + 1);
    rest = rest.substr(0, rest.find(','));
    return {TrimWhitespace(text.substr(0, comma)), TrimWhitespace(rest)};
}

// "a.b.C" gives "C". The result is a view into fullName_, so it must not outlive this object.
std::string_view TypeInfo::Name() const {
    std::string_view n = fullName_;
    const auto dot = n.rfind('.');
    return dot == std::string_view::npos ? n : n.substr(dot + 1);
}

std::string TypeInfo::QualifiedName() const { return module_.empty() ? fullName_ : fullName_ + ", " + module_; }

std::pair<std::string, std::string> TypeCatalogue::SplitName(std::string_view registeredName) {
    auto [name, module] = ParseQualifiedTypeName(registeredName);
    // Text such as ", mod" gets here with an empty name; an empty module is accepted.
    if (name.empty()) throw ArgumentException("A registered type name cannot be empty", std::string("registeredName"));
    return {std::string(name), std::string(module)};
}

TypeCatalogue& TypeCatalogue::Include(const TypeCatalogue& other) {
    // Inserting a vector's own range into itself is undefined, and the entries are already there.
    if (&other == this) return *this;
    entries_.insert(entries_.end(), other.entries_.begin(), other.entries_.end());
    return *this;
}

TypeRegistry::TypeRegistry(const TypeCatalogue& catalogue) {
    for (const auto& info : catalogue.Entries()) {
        // The type is checked before the name so that an entry reached through two catalogues is
        // recognised by its identical address and skipped, instead of failing as a duplicate name.
        // A different description of the same C++ type throws.
        auto byType = byType_.find(info->CppType());
        if (byType != byType_.end()) {
            if (byType->second == info.get()) continue;  // included twice
            throw ArgumentException("Type '" + info->FullName() + "' is already registered as '" +
                                    byType->second->FullName() + "'");
        }
        if (auto it = byName_.find(info->FullName()); it != byName_.end())
            throw ArgumentException("Two types are registered under the name '" + info->FullName() + "'");
        types_.push_back(info);
        byName_.emplace(info->FullName(), info.get());
        byType_.emplace(info->CppType(), info.get());
    }
    // Former names never shadow a current name.
    for (const auto& info : types_)
        for (const auto& former : info->FormerNames()) {
            // The key drops the module, which Find compares later. If two types claim one former
            // name, emplace keeps the first in types_ order.
            const std::string key(ParseQualifiedTypeName(former).name);
            if (!byName_.count(key)) byFormerName_.emplace(key, info.get());
        }
}

const TypeInfo* TypeRegistry::Find(std::string_view name) const {
    auto [bare, module] = ParseQualifiedTypeName(name);
    if (bare.empty()) return nullptr;
    const std::string key(bare);
    const TypeInfo* found = nullptr;
    if (auto it = byName_.find(key); it != byName_.end())
        found = it->second;
    else if (auto f = byFormerName_.find(key); f != byFormerName_.end())
        found = f->second;
    // Modules are compared only when both sides give one. If "a.New, m2" has the former name
    // "a.Old, m1", then "a.Old, m1" finds it although the modules differ, while "a.Old, m3"
    // returns null.
    if (found && !module.empty() && !found->Module().empty() && module != found->Module()) {
        // A former name may have lived in another module.
        bool formerMatch = false;
        for (const auto& former : found->FormerNames()) {
            auto [fn, fm] = ParseQualifiedTypeName(former);
            if (fn == bare && (fm.empty() || fm == module)) formerMatch = true;
        }
        if (!formerMatch) return nullptr;
    }
    return found;
}

const TypeInfo* TypeRegistry::Find(std::type_index type) const {
    auto it = byType_.find(type);
    return it == byType_.end() ? nullptr : it->second;
}

const TypeInfo* TypeRegistry::Resolve(const TypeRef& ref) const {
    // A C++ type takes precedence: if it is not registered the result is null, and the name is not
    // tried.
    if (ref.type) return Find(*ref.type);
    return Find(ref.name);
}

const std::vector<TypeInfo::Base>* TypeRegistry::BasesOf(std::type_index type, const TypeInfo* start) const {
    // Taking the bases from `start` itself lets a walk begin at a description this registry does
    // not hold; deeper levels pass null and rely on the lookup.
    if (start && start->CppType() == type) return &start->Bases();
    const TypeInfo* info = Find(type);
    return info ? &info->Bases() : nullptr;
}

// Depth-first search. On success `path` holds the links from `from` to `target` in order, and none
// if the two are equal; on failure it is left as it was. The target is compared before any lookup,
// so a declared base can be found even if it is not registered itself.
bool TypeRegistry::PathTo(std::type_index from, const TypeInfo* start, std::type_index target,
                          std::vector<const TypeInfo::Base*>& path, int depth) const {
    if (from == target) return true;
    if (depth > 64) return false;  // a declaration loop; never a real hierarchy
    const auto* bases = BasesOf(from, start);
    if (!bases) return false;
    for (const auto& b : *bases) {
        path.push_back(&b);
        if (PathTo(b.type, nullptr, target, path, depth + 1)) return true;
        path.pop_back();
    }
    return false;
}

bool TypeRegistry::IsAssignableTo(const TypeInfo& type, std::type_index target) const {
    // Asked on every service lookup: the walk's scratch path is kept per thread
    // (PathTo calls nothing that could come back here).
    thread_local std::vector<const TypeInfo::Base*> path;
    // A successful walk leaves its links behind, so the vector must be emptied before each use.
    path.clear();
    return PathTo(type.CppType(), &type, target, path, 0);
}

std::vector<const TypeInfo*> TypeRegistry::TypesAssignableTo(std::type_index target) const {
    std::vector<const TypeInfo*> out;
    for (const auto& t : types_)
        if (IsAssignableTo(*t, target)) out.push_back(t.get());
    return out;
}

// `from` must describe the type `object` really points to, since void keeps no trace of it.
std::shared_ptr<void> TypeRegistry::Upcast(const std::shared_ptr<void>& object, const TypeInfo& from,
                                           std::type_index target) const {
    if (!object) return nullptr;
    std::vector<const TypeInfo::Base*> path;
    if (!PathTo(from.CppType(), &from, target, path, 0)) return nullptr;
    std::shared_ptr<void> p = object;
    // Applies one link at a time: for C deriving from B and B from A, first C to B, then B to A. A
    // base may sit at another address within the object, so the pointer cannot just be relabelled.
    for (const auto* step : path) p = step->upcast(p);
    return p;
}

namespace {
std::mutex& CurrentMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<const TypeRegistry>& CurrentSlot() {
    // Starts with an empty registry, and Install replaces null with one, so Current does not
    // return null.
    static std::shared_ptr<const TypeRegistry> slot = std::make_shared<TypeRegistry>(TypeCatalogue{});
    return slot;
}
std::atomic<std::uint64_t>& InstallCounter() {
    static std::atomic<std::uint64_t> counter{0};
    return counter;
}
}  // namespace

// Lets a caller notice that results it kept came from an earlier registry.
std::uint64_t TypeRegistry::InstallGeneration() noexcept { return InstallCounter().load(std::memory_order_acquire); }

std::shared_ptr<const TypeRegistry> TypeRegistry::Current() {
    std::lock_guard lock(CurrentMutex());
    // Returns a copy of the pointer, so a holder keeps its registry alive after another is
    // installed.
    return CurrentSlot();
}

void TypeRegistry::Install(std::shared_ptr<const TypeRegistry> registry) {
    if (!registry) registry = std::make_shared<TypeRegistry>(TypeCatalogue{});
    std::lock_guard lock(CurrentMutex());
    CurrentSlot() = std::move(registry);
    // Counted after the swap, so a caller that sees the new number and then calls Current gets
    // this registry or a later one.
    InstallCounter().fetch_add(1, std::memory_order_acq_rel);
}

std::string DottedTypeName(const std::type_info& type) {
    // The local pointer keeps the registry, and with it `known`, alive until the name is copied.
    if (auto registry = TypeRegistry::Current())
        if (const TypeInfo* known = registry->Find(std::type_index(type))) return known->FullName();
    int status = 0;
    // __cxa_demangle allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                     std::free);
    // If demangling fails, the raw type name is used.
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // "a::b::C" becomes "a.b.C", the dotted form that Name splits on.
    for (std::size_t pos; (pos = name.find("::")) != std::string::npos;) name.replace(pos, 2, ".");
    return name;
}

}  // namespace velmora
