#pragma once
// Run-time type descriptions. A build (or a test) assembles a TypeCatalogue
// of the types it installs, one statement per type:
//
//   catalogue.Add<ConsentService>("Velmora.Privacy.ConsentService, Privacy")
//       .Implements<IConsentService, ICoreService>()
//       .Requires("Velmora.Privacy.IConsentStorageService");
//
// A TypeRegistry built from a catalogue resolves names (current and former),
// creates instances, and answers "derives from or implements" from the
// declared bases (transitively through registered base types). Registration
// is explicit: nothing depends on static-initialization order.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora {

// The implementation of a service interface is chosen by configuration: the
// type name is read at TypeKey (a "/" path), DefaultType when it is empty.
struct ServiceTypeKey {
    std::string typeKey;
    std::string defaultType;
};

struct ServiceInitializationConfiguration {
    bool failCoreInitializationOnServiceInitializationFail = false;
};

// "Ns.Type, Module, Version=..., ..." split into its type name and module
// (both trimmed; the module is empty when there is none, later parts are ignored).
struct QualifiedTypeName {
    std::string_view name;
    std::string_view module;
};
QualifiedTypeName ParseQualifiedTypeName(std::string_view text);

// A type named either by its registered name or by its C++ type.
struct TypeRef {
    std::string name;
    std::optional<std::type_index> type;
};

enum class TypeKind { Class, Abstract, Interface };

class TypeInfo {
public:
    using Factory = std::function<std::shared_ptr<void>()>;
    // Converts a pointer to this type into a pointer to one of its bases.
    using Upcast = std::function<std::shared_ptr<void>(const std::shared_ptr<void>&)>;
    struct Base {
        std::type_index type;
        Upcast upcast;
    };

    TypeInfo(std::string fullName, std::string module, std::type_index type, TypeKind kind)
        : fullName_(std::move(fullName)), module_(std::move(module)), type_(type), kind_(kind) {}

    // "Velmora.Assets.AssetsService"
    const std::string& FullName() const { return fullName_; }
    // "AssetsService"
    std::string_view Name() const;
    // "Assets" (may be empty)
    const std::string& Module() const { return module_; }
    // "Velmora.Assets.AssetsService, Assets" (the full name when no module)
    std::string QualifiedName() const;
    const std::vector<std::string>& FormerNames() const { return formerNames_; }

    std::type_index CppType() const { return type_; }
    TypeKind Kind() const { return kind_; }
    bool IsInterface() const { return kind_ == TypeKind::Interface; }
    bool IsAbstract() const { return kind_ != TypeKind::Class; }
    // Direct bases in declaration order; the base class (if declared) first.
    const std::vector<Base>& Bases() const { return bases_; }
    std::optional<std::type_index> BaseClass() const { return baseClass_; }

    bool CanCreate() const { return static_cast<bool>(factory_); }
    // A new instance as a pointer to this type, or nullptr without a factory.
    std::shared_ptr<void> CreateRaw() const { return factory_ ? factory_() : nullptr; }

    // Registry attributes.
    const std::optional<velmora::ServiceTypeKey>& ServiceTypeKey() const { return serviceTypeKey_; }
    bool IsServiceIdentifyingType() const { return serviceIdentifying_; }
    const std::vector<TypeRef>& RequiredServices() const { return required_; }
    const std::vector<TypeRef>& InitializeAfterServices() const { return initializeAfter_; }
    const std::optional<velmora::ServiceInitializationConfiguration>& ServiceInitializationConfiguration() const {
        return initConfig_;
    }
    bool IsObsolete() const { return obsolete_; }
    // Name of the Core property that publishes the instance of this
    // identifying type ("Assets", "EngineHost", ...); empty for none.
    const std::string& CoreProperty() const { return coreProperty_; }

    // Open slot for descriptions added by other layers (the object mapper's
    // field list). Set while the catalogue is assembled.
    const std::any& FieldDescriptions() const { return fields_; }

private:
    template <class T>
    friend class TypeBuilder;

    std::string fullName_;
    std::string module_;
    std::type_index type_;
    TypeKind kind_;
    std::vector<std::string> formerNames_;
    std::vector<Base> bases_;
    std::optional<std::type_index> baseClass_;
    Factory factory_;
    std::optional<velmora::ServiceTypeKey> serviceTypeKey_;
    bool serviceIdentifying_ = false;
    std::vector<TypeRef> required_;
    std::vector<TypeRef> initializeAfter_;
    std::optional<velmora::ServiceInitializationConfiguration> initConfig_;
    bool obsolete_ = false;
    std::string coreProperty_;
    std::any fields_;
};

// Fluent declaration of one type; every call returns the builder.
template <class T>
class TypeBuilder {
public:
    explicit TypeBuilder(std::shared_ptr<TypeInfo> info) : info_(std::move(info)) {}

    template <class... Bs>
    TypeBuilder& Implements() {
        (AddBase<Bs>(), ...);
        return *this;
    }
    // The base class (its fields follow this type's in the mapper's order).
    template <class B>
    TypeBuilder& DerivesFrom() {
        AddBase<B>();
        info_->baseClass_ = std::type_index(typeid(B));
        return *this;
    }
    TypeBuilder& FormerName(std::string name) {
        info_->formerNames_.push_back(std::move(name));
        return *this;
    }
    TypeBuilder& Factory(TypeInfo::Factory factory) {
        info_->factory_ = std::move(factory);
        return *this;
    }
    TypeBuilder& ServiceTypeKey(std::string typeKey, std::string defaultType) {
        info_->serviceTypeKey_ = velmora::ServiceTypeKey{std::move(typeKey), std::move(defaultType)};
        return *this;
    }
    TypeBuilder& ServiceIdentifyingType() {
        info_->serviceIdentifying_ = true;
        return *this;
    }
    TypeBuilder& Requires(std::string typeName) {
        info_->required_.push_back({std::move(typeName), std::nullopt});
        return *this;
    }
    template <class R>
    TypeBuilder& Requires() {
        info_->required_.push_back({{}, std::type_index(typeid(R))});
        return *this;
    }
    TypeBuilder& InitializeAfter(std::string typeName) {
        info_->initializeAfter_.push_back({std::move(typeName), std::nullopt});
        return *this;
    }
    template <class R>
    TypeBuilder& InitializeAfter() {
        info_->initializeAfter_.push_back({{}, std::type_index(typeid(R))});
        return *this;
    }
    TypeBuilder& FailCoreInitializationOnServiceInitializationFail(bool fail = true) {
        info_->initConfig_ = velmora::ServiceInitializationConfiguration{fail};
        return *this;
    }
    TypeBuilder& Obsolete() {
        info_->obsolete_ = true;
        return *this;
    }
    TypeBuilder& CoreProperty(std::string propertyName) {
        info_->coreProperty_ = std::move(propertyName);
        return *this;
    }
    TypeBuilder& FieldDescriptions(std::any fields) {
        info_->fields_ = std::move(fields);
        return *this;
    }
    const TypeInfo& Info() const { return *info_; }

private:
    template <class B>
    void AddBase() {
        static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>, "T does not derive from B");
        for (const auto& b : info_->bases_)
            if (b.type == std::type_index(typeid(B))) return;
        info_->bases_.push_back({std::type_index(typeid(B)), [](const std::shared_ptr<void>& p) {
                                     return std::shared_ptr<void>(p, static_cast<B*>(static_cast<T*>(p.get())));
                                 }});
    }
    std::shared_ptr<TypeInfo> info_;
};

// The types one build installs, in declaration order. Catalogues combine.
class TypeCatalogue {
public:
    // A concrete class (created with its default constructor when it has one)
    // or, for an abstract class, a type without factory. The name may carry
    // the module: "Ns.Type, Module".
    template <class T>
    TypeBuilder<T> Add(std::string_view registeredName) {
        auto info = Make<T>(registeredName, std::is_abstract_v<T> ? TypeKind::Abstract : TypeKind::Class);
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
            TypeBuilder<T>(info).Factory([] { return std::shared_ptr<void>(std::make_shared<T>()); });
        return TypeBuilder<T>(std::move(info));
    }
    // An interface: never created.
    template <class T>
    TypeBuilder<T> AddInterface(std::string_view registeredName) {
        return TypeBuilder<T>(Make<T>(registeredName, TypeKind::Interface));
    }

    TypeCatalogue& Include(const TypeCatalogue& other);
    friend TypeCatalogue operator+(TypeCatalogue a, const TypeCatalogue& b) { return std::move(a.Include(b)); }

    const std::vector<std::shared_ptr<TypeInfo>>& Entries() const { return entries_; }

private:
    template <class T>
    std::shared_ptr<TypeInfo> Make(std::string_view registeredName, TypeKind kind) {
        auto [name, module] = SplitName(registeredName);
        auto info = std::make_shared<TypeInfo>(std::move(name), std::move(module), std::type_index(typeid(T)), kind);
        entries_.push_back(info);
        return info;
    }
    static std::pair<std::string, std::string> SplitName(std::string_view registeredName);
    std::vector<std::shared_ptr<TypeInfo>> entries_;
};

class TypeRegistry {
public:
    // Raises ArgumentException when two different C++ types share a name or
    // one C++ type is declared under two names; an entry included twice counts once.
    explicit TypeRegistry(const TypeCatalogue& catalogue);

    // Every type, in catalogue order.
    const std::vector<std::shared_ptr<TypeInfo>>& Types() const { return types_; }

    // By full name, "Name, Module" (extra ", Version=..." parts ignored) or a
    // former name in either form. nullptr when unknown.
    const TypeInfo* Find(std::string_view name) const;
    const TypeInfo* Find(std::type_index type) const;
    template <class T>
    const TypeInfo* Find() const {
        return Find(std::type_index(typeid(T)));
    }
    const TypeInfo* Resolve(const TypeRef& ref) const;

    // True when `type` is `target` or derives from / implements it through
    // declared bases.
    bool IsAssignableTo(const TypeInfo& type, std::type_index target) const;
    bool IsAssignableTo(const TypeInfo& type, const TypeInfo& target) const {
        return IsAssignableTo(type, target.CppType());
    }
    template <class B>
    bool IsAssignableTo(const TypeInfo& type) const {
        return IsAssignableTo(type, std::type_index(typeid(B)));
    }
    // Types that are `target` or derive from / implement it, in catalogue order.
    std::vector<const TypeInfo*> TypesAssignableTo(std::type_index target) const;

    // Converts a pointer to `from` into a pointer to `target`; nullptr when
    // `from` is no `target`.
    std::shared_ptr<void> Upcast(const std::shared_ptr<void>& object, const TypeInfo& from,
                                 std::type_index target) const;
    // A new instance seen as B; nullptr when the type has no factory or is no B.
    template <class B>
    std::shared_ptr<B> Create(const TypeInfo& type) const {
        auto raw = type.CreateRaw();
        if (!raw) return nullptr;
        return std::static_pointer_cast<B>(Upcast(raw, type, std::type_index(typeid(B))));
    }
    template <class B>
    std::shared_ptr<B> Create(std::string_view name) const {
        const TypeInfo* t = Find(name);
        return t ? Create<B>(*t) : nullptr;
    }

    // The process-wide registry (the one the running build installed); an
    // empty registry until Install. Any thread.
    static std::shared_ptr<const TypeRegistry> Current();
    static void Install(std::shared_ptr<const TypeRegistry> registry);
    // Changes on every Install; lets callers keep lookups made on Current().
    static std::uint64_t InstallGeneration() noexcept;

private:
    // Direct bases of a C++ type (from its declaration), or nullptr.
    const std::vector<TypeInfo::Base>* BasesOf(std::type_index type, const TypeInfo* start) const;
    bool PathTo(std::type_index from, const TypeInfo* start, std::type_index target,
                std::vector<const TypeInfo::Base*>& path, int depth) const;

    std::vector<std::shared_ptr<TypeInfo>> types_;
    std::unordered_map<std::string, const TypeInfo*> byName_;
    std::unordered_map<std::string, const TypeInfo*> byFormerName_;
    std::unordered_map<std::type_index, const TypeInfo*> byType_;
};

// The name a message shows for a C++ type: its registered full name when
// the current registry knows it, otherwise the demangled name with "."
// between the namespaces ("velmora.assets.TextureRequest").
std::string DottedTypeName(const std::type_info& type);

}  // namespace velmora
