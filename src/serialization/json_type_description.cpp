#include "serialization/json_type_description.h"

#include <charconv>
#include <memory>

#include "serialization/json_text.h"
#include "support/type_registry.h"

namespace velmora::serialization {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

std::vector<JsonBoundField> JsonTypeDescription::AllFields() const {
    std::vector<JsonBoundField> all;
    std::size_t at = 0;
    for (const JsonTypeDescription* d = this; d; d = d->base_) {
        for (const auto& f : d->fields_) all.push_back({&f, at});
        at += d->baseOffset_;
    }
    return all;
}

bool JsonTypeDescription::TakesPart(const JsonFieldInfo& f) {
    if (f.Has(JsonMarker::DontSerializeToJsonAttribute)) return false;
    if (f.IsPublic())
        return !f.Has(JsonMarker::NonSerialized) || f.Has(JsonMarker::SerializeToJsonAttribute);
    return f.Has(JsonMarker::SerializeField) || f.Has(JsonMarker::SerializeToJsonAttribute);
}

std::vector<JsonBoundField> JsonTypeDescription::GetSerializableFields(
    const std::vector<std::type_index>& ignore) const {
    std::vector<JsonBoundField> result;
    for (const JsonBoundField& b : selected_) {
        bool drop = false;
        for (const auto& m : ignore) drop = drop || b.field->HasExtra(m);
        if (!drop) result.push_back(b);
    }
    return result;
}

const JsonBoundField* JsonTypeDescription::FieldForKey(std::string_view key) const {
    if (auto it = byName_.find(key); it != byName_.end()) return &selected_[it->second];
    if (auto it = byAlias_.find(key); it != byAlias_.end()) return &selected_[it->second];
    return nullptr;
}

void JsonTypeDescription::Finish(std::size_t size, std::size_t align, bool polymorphic, bool check,
                                 std::string_view cppName) {
    const std::string who = name_.empty() ? std::string(cppName) : name_;
    upcasts_.insert(upcasts_.begin(), {type_, [](void* p) { return p; }});

    for (auto& f : fields_) {
        f.quotedKey_.clear();
        f.quotedKey_ += '"';
        Json::EscapeTo(f.quotedKey_, f.HasAlias() ? f.alias_ : f.name_);
        f.quotedKey_ += "\":";
    }

    if (check && !unchecked_) {
        for (std::size_t i = 1; i < fields_.size(); ++i)
            if (fields_[i].offset_ < fields_[i - 1].offset_)
                throw InvalidOperationException("JSON description of " + who + ": field '" + fields_[i].name_ +
                                                "' is described before '" + fields_[i - 1].name_ +
                                                "' but declared after it");
        std::vector<Region> regions = regions_;
        if (polymorphic) regions.push_back({0, sizeof(void*), alignof(void*), "(vtable)"});
        std::stable_sort(regions.begin(), regions.end(),
                         [](const Region& a, const Region& b) { return a.offset < b.offset; });
        auto alignUp = [](std::size_t n, std::size_t a) { return a ? (n + a - 1) / a * a : n; };
        std::size_t cursor = 0;
        std::string before = "(start)";
        for (const auto& r : regions) {
            if (r.offset > alignUp(cursor, r.align))
                throw InvalidOperationException("JSON description of " + who + ": a member between '" + before +
                                                "' and '" + r.what +
                                                "' is not described (describe it, or Skip it)");
            cursor = std::max(cursor, r.offset + r.size);
            before = r.what;
        }
        if (alignUp(cursor, align) != size)
            throw InvalidOperationException("JSON description of " + who + ": a member after '" + before +
                                            "' is not described (describe it, or Skip it)");
    }

    selected_.clear();
    for (const JsonBoundField& b : AllFields())
        if (TakesPart(*b.field)) selected_.push_back(b);
    for (std::size_t i = 0; i < selected_.size(); ++i) {
        const JsonFieldInfo& f = *selected_[i].field;
        byName_.emplace(f.Name(), i);
        if (f.HasAlias()) byAlias_.emplace(f.Alias(), i);
    }
}

// ---------------------------------------------------------------------------

std::string JsonEnumDescription::NameOf(std::uint64_t value) const {
    for (const auto& e : entries_)
        if (e.value == value) return e.name;
    if (!flags_ || value == 0) return {};
    std::vector<const Entry*> sorted;
    for (const auto& e : entries_)
        if (e.value != 0) sorted.push_back(&e);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) { return a->value > b->value; });
    std::uint64_t rest = value;
    std::vector<const Entry*> taken;
    for (const Entry* e : sorted)
        if ((rest & e->value) == e->value) {
            taken.push_back(e);
            rest &= ~e->value;
        }
    if (rest != 0) return {};
    std::string text;
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        if (!text.empty()) text += ", ";
        text += (*it)->name;
    }
    return text;
}

bool JsonEnumDescription::Parse(std::string_view text, bool isSigned, std::uint64_t& value) const {
    text = Trim(text);
    if (text.empty()) return false;
    const char c = text.front();
    if ((c >= '0' && c <= '9') || c == '-' || c == '+') {
        if (c == '+') text.remove_prefix(1);
        const char* end = text.data() + text.size();
        if (isSigned) {
            std::int64_t n;
            auto r = std::from_chars(text.data(), end, n);
            if (r.ec != std::errc() || r.ptr != end) return false;
            value = static_cast<std::uint64_t>(n);
        } else {
            auto r = std::from_chars(text.data(), end, value);
            if (r.ec != std::errc() || r.ptr != end) return false;
        }
        return true;
    }
    std::uint64_t result = 0;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view part = Trim(text.substr(0, comma));
        const Entry* found = nullptr;
        for (const auto& e : entries_)
            if (e.name == part) found = &e;
        if (!found) return false;
        result |= found->value;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    value = result;
    return true;
}

// ---------------------------------------------------------------------------

void* JsonPolymorphicType::UpcastTo(void* object, std::type_index target) const {
    if (!description) return nullptr;
    for (const auto& [type, up] : description->Upcasts())
        if (type == target) return up(object);
    return nullptr;
}

namespace {

struct TypeTable {
    std::mutex mutex;
    std::vector<std::unique_ptr<JsonPolymorphicType>> storage;
    std::unordered_map<std::string, const JsonPolymorphicType*> byName;
    std::unordered_map<std::type_index, const JsonPolymorphicType*> byType;
};

TypeTable& Table() {
    static TypeTable table;
    return table;
}

// "Ns.Type, Module, Version=..." -> "Ns.Type, Module"
std::string NormalizeName(std::string_view name) {
    name = Trim(name);
    const std::size_t first = name.find(',');
    if (first == std::string_view::npos) return std::string(name);
    const std::size_t second = name.find(',', first + 1);
    std::string_view type = Trim(name.substr(0, first));
    std::string_view module =
        Trim(name.substr(first + 1, second == std::string_view::npos ? std::string_view::npos : second - first - 1));
    return std::string(type) + ", " + std::string(module);
}

}  // namespace

void JsonTypes::Add(JsonPolymorphicType type, std::type_index cppType,
                    std::initializer_list<std::string_view> former) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto entry = std::make_unique<JsonPolymorphicType>(std::move(type));
    const JsonPolymorphicType* p = entry.get();
    t.storage.push_back(std::move(entry));
    t.byType[cppType] = p;
    if (!p->name.empty()) {
        t.byName[NormalizeName(p->name)] = p;
        // The full name alone also finds the type.
        t.byName.emplace(std::string(Trim(std::string_view(p->name).substr(0, p->name.find(',')))), p);
    }
    for (std::string_view f : former) t.byName[NormalizeName(f)] = p;
}

namespace {

const JsonPolymorphicType* FindOwn(std::type_index type) {
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    auto it = t.byType.find(type);
    return it == t.byType.end() ? nullptr : it->second;
}

// The mapper entry of a type registry entry: its field descriptions, else
// an entry registered here for the same C++ type.
const JsonPolymorphicType* FromTypeInfo(const TypeInfo* info) {
    if (!info) return nullptr;
    if (const auto* e = std::any_cast<JsonPolymorphicType>(&info->FieldDescriptions())) return e;
    return FindOwn(info->CppType());
}

}  // namespace

const JsonPolymorphicType* JsonTypes::Find(std::string_view name) {
    auto& t = Table();
    const std::string key = NormalizeName(name);
    {
        std::lock_guard lock(t.mutex);
        auto it = t.byName.find(key);
        if (it != t.byName.end()) return it->second;
    }
    // The installed registry outlives the lookups of a reading run.
    const auto registry = TypeRegistry::Current();
    return registry ? FromTypeInfo(registry->Find(name)) : nullptr;
}

const JsonPolymorphicType* JsonTypes::Find(std::type_index type) {
    if (const JsonPolymorphicType* own = FindOwn(type)) return own;
    const auto registry = TypeRegistry::Current();
    return registry ? FromTypeInfo(registry->Find(type)) : nullptr;
}

std::string JsonTypes::RegisteredNameOf(const JsonTypeDescription& d) {
    if (!d.RegisteredName().empty()) return d.RegisteredName();
    const auto registry = TypeRegistry::Current();
    const TypeInfo* info = registry ? registry->Find(d.CppType()) : nullptr;
    return info ? info->QualifiedName() : std::string();
}

}  // namespace velmora::serialization
