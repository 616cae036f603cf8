/*
 * Turns what a type says about its fields into checked lookup tables, converts enumeration values
 * to text and back, and resolves polymorphic entries through the installed type registry. A
 * description is first filled by its descriptor and then goes through Finish, which builds the
 * selected field list and the key indexes. GetSerializableFields and FieldForKey read only those
 * results, so they find nothing before Finish has run. Registry lookups keep no state here; each
 * asks for the current registry anew.
 */
#include <velmora/serialization/json_type_description.h>

#include <charconv>
#include <memory>

#include <velmora/serialization/json_text.h>
#include <velmora/support/text.h>
#include <velmora/support/type_registry.h>

namespace velmora::serialization {

std::vector<JsonBoundField> JsonTypeDescription::AllFields() const {
    std::vector<JsonBoundField> all;
    std::size_t at = 0;
    for (const JsonTypeDescription* d = this; d; d = d->base_) {
        for (const auto& f : d->fields_) all.push_back({&f, at});
        // A base offset is relative to the directly derived type, so the running sum gives the
        // position in the outermost object: a base at 8 whose own base sits at 16 yields subobject
        // 24.
        at += d->baseOffset_;
    }
    return all;
}

// The opt-out marker beats the others. A public field takes part by default, and
// SerializeToJsonAttribute overrides NonSerialized on it; a non-public field needs one of the two
// opt-in markers.
bool JsonTypeDescription::TakesPart(const JsonFieldInfo& f) {
    if (f.Has(JsonMarker::DontSerializeToJsonAttribute)) return false;
    if (f.IsPublic()) return !f.Has(JsonMarker::NonSerialized) || f.Has(JsonMarker::SerializeToJsonAttribute);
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

// A name match wins over an alias match, even when they belong to different fields. The pointer
// refers into selected_, so it is valid only as long as the description.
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
        // The vtable region goes into a copy because derived descriptions take over regions_ from
        // their bases and add their own vtable entry.
        std::vector<Region> regions = regions_;
        if (polymorphic) regions.push_back({0, sizeof(void*), alignof(void*), "(vtable)"});
        std::stable_sort(regions.begin(), regions.end(),
                         [](const Region& a, const Region& b) { return a.offset < b.offset; });
        auto alignUp = [](std::size_t n, std::size_t a) { return a ? (n + a - 1) / a * a : n; };
        std::size_t cursor = 0;
        std::string before = "(start)";
        for (const auto& r : regions) {
            // Only alignment padding may separate two regions. After an int ending at 4, a double
            // at 8 passes because alignUp(4, 8) is 8, while a double at 16 throws.
            if (r.offset > alignUp(cursor, r.align))
                throw InvalidOperationException("JSON description of " + who + ": a member between '" + before +
                                                "' and '" + r.what + "' is not described (describe it, or Skip it)");
            cursor = std::max(cursor, r.offset + r.size);
            before = r.what;
        }
        // Tail padding is accepted likewise: a cursor of 12 with alignment 8 rounds up to 16,
        // which must equal the object size.
        if (alignUp(cursor, align) != size)
            throw InvalidOperationException("JSON description of " + who + ": a member after '" + before +
                                            "' is not described (describe it, or Skip it)");
    }

    selected_.clear();
    for (const JsonBoundField& b : AllFields())
        if (TakesPart(*b.field)) selected_.push_back(b);
    // emplace keeps the first entry, and own fields precede base fields, so a derived field hides
    // a base field of the same name. The map keys are views into the field infos, whose strings
    // must stay unchanged from here on.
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
    // Larger values go first so that a named combination claims its bits before its parts do. With
    // Read=1, Write=2, ReadWrite=3 and Exec=4, the value 7 takes Exec, then ReadWrite, and the
    // reversed join below gives "ReadWrite, Exec".
    std::stable_sort(sorted.begin(), sorted.end(), [](const Entry* a, const Entry* b) { return a->value > b->value; });
    std::uint64_t rest = value;
    std::vector<const Entry*> taken;
    for (const Entry* e : sorted)
        if ((rest & e->value) == e->value) {
            taken.push_back(e);
            rest &= ~e->value;
        }
    // Bits that no entry covers make the whole value nameless rather than partly named.
    if (rest != 0) return {};
    std::string text;
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        if (!text.empty()) text += ", ";
        text += (*it)->name;
    }
    return text;
}

bool JsonEnumDescription::Parse(std::string_view text, bool isSigned, std::uint64_t& value) const {
    text = TrimWhitespace(text);
    if (text.empty()) return false;
    const char c = text.front();
    if ((c >= '0' && c <= '9') || c == '-' || c == '+') {
        // std::from_chars does not accept a leading plus, so it is removed here; c still holds it
        // for the next test, which rejects "+-5".
        if (c == '+') text.remove_prefix(1);
        if (c == '+' && (text.empty() || text.front() == '-' || text.front() == '+')) return false;  // one sign
        const char* end = text.data() + text.size();
        if (isSigned) {
            std::int64_t n;
            auto r = std::from_chars(text.data(), end, n);
            if (r.ec != std::errc() || r.ptr != end) return false;
            // A negative number is sign-extended to 64 bits, the same form in which
            // JsonEnumDescriptor::Value stores negative entries.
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
        const std::string_view part = TrimWhitespace(text.substr(0, comma));
        const Entry* found = nullptr;
        // There is no early exit, so the last of several entries with the same name wins.
        for (const auto& e : entries_)
            if (e.name == part) found = &e;
        if (!found) return false;
        result |= found->value;
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    // Assigned only after every part was found, so a failed parse leaves the caller's value
    // untouched.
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

// The mapper entry a type registry entry carries; nullptr when it has none.
std::shared_ptr<const JsonPolymorphicType> EntryOf(const std::shared_ptr<const TypeRegistry>& registry,
                                                   const TypeInfo* info) {
    if (!info) return nullptr;
    // The pointer form of any_cast yields null for an empty or differently typed value instead of
    // throwing.
    const auto* entry = std::any_cast<JsonPolymorphicType>(&info->FieldDescriptions());
    if (!entry) return nullptr;
    // Shares ownership of the registry while pointing at the entry inside it, so the entry cannot
    // outlive its storage.
    return std::shared_ptr<const JsonPolymorphicType>(registry, entry);
}

}  // namespace

std::shared_ptr<const JsonPolymorphicType> JsonTypes::Find(std::string_view name) {
    const auto registry = TypeRegistry::Current();
    return registry ? EntryOf(registry, registry->Find(name)) : nullptr;
}

std::shared_ptr<const JsonPolymorphicType> JsonTypes::Find(std::type_index type) {
    const auto registry = TypeRegistry::Current();
    return registry ? EntryOf(registry, registry->Find(type)) : nullptr;
}

std::string JsonTypes::RegisteredNameOf(const JsonTypeDescription& d) {
    if (!d.RegisteredName().empty()) return d.RegisteredName();
    const auto registry = TypeRegistry::Current();
    const TypeInfo* info = registry ? registry->Find(d.CppType()) : nullptr;
    return info ? info->QualifiedName() : std::string();
}

}  // namespace velmora::serialization
