#include "serialization/json_serializer.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/exceptions.h"
#include "serialization/json_diagnostics.h"
#include "serialization/json_text.h"
#include "support/text.h"
#include "support/utf.h"

namespace velmora::serialization {

void JsonSerializationArgs::GoDeeper(std::string_view field) {
    if (!currentPath.empty()) currentPath += '/';
    currentPath += field;
}

void JsonSerializationArgs::GoDeeper(std::size_t index) {
    if (!currentPath.empty()) currentPath += '/';
    currentPath += std::to_string(index);
}

const JsonProperty& AsJsonProperty(const SmartProperty& p, std::optional<JsonProperty>& scratch) {
    if (typeid(p) == typeid(JsonProperty)) return static_cast<const JsonProperty&>(p);
    if (const auto* j = dynamic_cast<const JsonProperty*>(&p)) return *j;
    return scratch.emplace(p.Value());
}

std::string JsonSerializer::SerializeFields(const void* object, const JsonTypeDescription& d) {
    JsonSerializationArgs args;
    detail::WriteObjectBody(args, object, d, false);
    return std::move(args.builder);
}

namespace detail {

namespace {

void AppendDigits(std::string& out, std::uint64_t v, int width) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    for (int n = static_cast<int>(r.ptr - buf); n < width; ++n) out += '0';
    out.append(buf, r.ptr);
}

// Reads exactly `count` digits at s[i].
bool Digits(std::string_view s, std::size_t& i, std::size_t count, int& v) {
    if (i + count > s.size()) return false;
    v = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const char c = s[i + k];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    i += count;
    return true;
}

// Reads 1..9 digits.
bool ReadNumber(std::string_view s, std::size_t& i, std::int64_t& v) {
    const std::size_t start = i;
    v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 9) v = v * 10 + (s[i++] - '0');
    return i > start;
}

// ".fffffff" as 100 ns ticks (more digits are cut off).
bool Fraction(std::string_view s, std::size_t& i, std::int64_t& ticks) {
    ticks = 0;
    int n = 0;
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        if (n < 7) {
            ticks = ticks * 10 + (s[i] - '0');
            ++n;
        }
        ++i;
    }
    if (i == start) return false;
    for (; n < 7; ++n) ticks *= 10;
    return true;
}

}  // namespace

void AppendKey(std::string& out, std::string_view key) {
    if (key.find('"') != std::string_view::npos) {
        out += key;
    } else {
        out += '"';
        Json::EscapeTo(out, key);
        out += '"';
    }
    out += ':';
}

void AppendString(std::string& out, std::string_view text) {
    out += '"';
    Json::EscapeTo(out, text);
    out += '"';
}

void AppendBool(std::string& out, bool v) { out += v ? "true" : "false"; }

void AppendInteger(std::string& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendUnsigned(std::string& out, std::uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendDouble(std::string& out, double v, bool single) {
    // JSON has no literal for these; quoted they read back.
    if (std::isnan(v)) {
        out += "\"NaN\"";
        return;
    }
    if (std::isinf(v)) {
        out += v > 0 ? "\"Infinity\"" : "\"-Infinity\"";
        return;
    }
    char buf[40];
    auto r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v))
                    : std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendDateTime(std::string& out, JsonDateTime v) {
    using namespace std::chrono;
    const auto day = floor<days>(v);
    const year_month_day ymd(day);
    const hh_mm_ss<seconds> time(v - day);
    out += '"';
    const int y = static_cast<int>(ymd.year());
    if (y < 0) out += '-';
    AppendDigits(out, static_cast<std::uint64_t>(y < 0 ? -y : y), 4);
    out += '-';
    AppendDigits(out, static_cast<unsigned>(ymd.month()), 2);
    out += '-';
    AppendDigits(out, static_cast<unsigned>(ymd.day()), 2);
    out += 'T';
    AppendDigits(out, static_cast<std::uint64_t>(time.hours().count()), 2);
    out += ':';
    AppendDigits(out, static_cast<std::uint64_t>(time.minutes().count()), 2);
    out += ':';
    AppendDigits(out, static_cast<std::uint64_t>(time.seconds().count()), 2);
    out += '"';
}

void AppendTimeSpan(std::string& out, JsonTimeSpan v) {
    std::int64_t ticks = v.count();
    out += '"';
    std::uint64_t t;
    if (ticks < 0) {
        out += '-';
        t = static_cast<std::uint64_t>(-(ticks + 1)) + 1;
    } else {
        t = static_cast<std::uint64_t>(ticks);
    }
    constexpr std::uint64_t kSecond = 10000000;
    const std::uint64_t fraction = t % kSecond;
    std::uint64_t s = t / kSecond;
    const std::uint64_t days = s / 86400;
    s %= 86400;
    if (days) {
        AppendUnsigned(out, days);
        out += '.';
    }
    AppendDigits(out, s / 3600, 2);
    out += ':';
    AppendDigits(out, s / 60 % 60, 2);
    out += ':';
    AppendDigits(out, s % 60, 2);
    if (fraction) {
        out += '.';
        AppendDigits(out, fraction, 7);
    }
    out += '"';
}

bool ParseBool(std::string_view text, bool& v) {
    text = TrimWhitespace(text);
    auto same = [&](std::string_view word) {
        if (text.size() != word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if ((text[i] | 0x20) != word[i]) return false;
        return true;
    };
    if (same("true")) {
        v = true;
        return true;
    }
    if (same("false")) {
        v = false;
        return true;
    }
    return false;
}

bool ParseInteger(std::string_view text, std::int64_t& v) {
    text = TrimWhitespace(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return false;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, v);
    return r.ec == std::errc() && r.ptr == end;
}

bool ParseUnsigned(std::string_view text, std::uint64_t& v) {
    text = TrimWhitespace(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return false;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, v);
    return r.ec == std::errc() && r.ptr == end;
}

bool ParseDouble(std::string_view text, double& v) {
    text = TrimWhitespace(text);
    if (text == "NaN") {
        v = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (text == "Infinity" || text == "+Infinity") {
        v = std::numeric_limits<double>::infinity();
        return true;
    }
    if (text == "-Infinity") {
        v = -std::numeric_limits<double>::infinity();
        return true;
    }
    std::string plain;
    plain.reserve(text.size());
    for (char c : text)
        if (c != ',') plain += c;  // grouping separators
    std::string_view s = plain;
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return false;
    const char* end = s.data() + s.size();
    auto r = std::from_chars(s.data(), end, v, std::chars_format::general);
    return r.ec == std::errc() && r.ptr == end;
}

bool ParseChar(std::string_view text, char16_t& v) {
    const auto converted = utf::Utf8ToUtf16(text);
    const std::u16string& units = converted.text;
    if (converted.valid && units.size() == 1) {
        v = units[0];
        return true;
    }
    std::uint64_t n;
    if (!ParseUnsigned(text, n) || n > 0xFFFF) return false;
    v = static_cast<char16_t>(n);
    return true;
}

bool ParseDateTime(std::string_view text, JsonDateTime& v) {
    using namespace std::chrono;
    text = TrimWhitespace(text);
    std::size_t i = 0;
    int y, mo, d, h = 0, mi = 0, s = 0;
    if (!Digits(text, i, 4, y) || i >= text.size() || text[i++] != '-' || !Digits(text, i, 2, mo) ||
        i >= text.size() || text[i++] != '-' || !Digits(text, i, 2, d))
        return false;
    std::int64_t offsetMinutes = 0;
    if (i < text.size()) {
        if (text[i] != 'T' && text[i] != ' ') return false;
        ++i;
        if (!Digits(text, i, 2, h) || i >= text.size() || text[i++] != ':' || !Digits(text, i, 2, mi)) return false;
        if (i < text.size() && text[i] == ':') {
            ++i;
            if (!Digits(text, i, 2, s)) return false;
            if (i < text.size() && text[i] == '.') {
                ++i;
                std::int64_t ticks;
                if (!Fraction(text, i, ticks)) return false;
            }
        }
        if (i < text.size() && text[i] == 'Z') {
            ++i;
        } else if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            const int sign = text[i++] == '-' ? -1 : 1;
            int oh, om = 0;
            if (!Digits(text, i, 2, oh)) return false;
            if (i < text.size() && text[i] == ':') ++i;
            if (i < text.size() && !Digits(text, i, 2, om)) return false;
            offsetMinutes = sign * (oh * 60 + om);
        }
        if (i != text.size()) return false;
    }
    if (h > 23 || mi > 59 || s > 59) return false;
    const year_month_day ymd{year(y), month(static_cast<unsigned>(mo)), day(static_cast<unsigned>(d))};
    if (!ymd.ok()) return false;
    v = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s) - minutes(offsetMinutes);
    return true;
}

bool ParseTimeSpan(std::string_view text, JsonTimeSpan& v) {
    text = TrimWhitespace(text);
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++i;
    std::int64_t a, days = 0, hours, minutes, seconds = 0, ticks = 0;
    if (!ReadNumber(text, i, a)) return false;
    if (i == text.size()) {
        days = a;
        hours = minutes = 0;
    } else {
        if (text[i] == '.') {
            ++i;
            days = a;
            if (!ReadNumber(text, i, hours)) return false;
        } else {
            hours = a;
        }
        if (i >= text.size() || text[i++] != ':' || !ReadNumber(text, i, minutes)) return false;
        if (i < text.size() && text[i] == ':') {
            ++i;
            if (!ReadNumber(text, i, seconds)) return false;
            if (i < text.size() && text[i] == '.') {
                ++i;
                if (!Fraction(text, i, ticks)) return false;
            }
        }
        if (i != text.size() || hours > 23 || minutes > 59 || seconds > 59) return false;
    }
    const std::int64_t total = (((days * 24 + hours) * 60 + minutes) * 60 + seconds) * 10000000 + ticks;
    v = JsonTimeSpan(negative ? -total : total);
    return true;
}

void LogError(std::string_view message) { diagnostics::LogError(message); }

void LogConversionError(std::string_view field, std::string_view text) {
    std::string m = "Can't parse and match type for field: ";
    m += field;
    m += " with value '";
    m += text;
    m += '\'';
    diagnostics::LogError(m);
}

bool IsNullText(const JsonProperty& p) { return p.Value() == "null"; }

std::string_view ScalarInstanceType(const PropertyTree& tree) {
    for (const auto& e : tree.Properties())
        if (e.key == JsonSerializer::EncodedTypeKey) return e.property->Value();
    return {};
}

std::string ElementName(std::size_t index) { return "array[" + std::to_string(index) + "]"; }

void ReadFieldsByDescription(const PropertyTree& tree, void* object, const JsonTypeDescription& d) {
    char* base = static_cast<char*>(object);
    for (const auto& e : tree.Properties())
        if (const JsonBoundField* b = d.FieldForKey(e.key)) {
            std::optional<JsonProperty> scratch;
            b->field->Access().ReadScalar(base + b->subobject, AsJsonProperty(*e.property, scratch), *b->field);
        }
    for (const auto& e : tree.PropertyTrees())
        if (const JsonBoundField* b = d.FieldForKey(e.key))
            b->field->Access().ReadTree(base + b->subobject, *e.tree, *b->field);
}

void TreeOpen(JsonSerializationArgs& a, bool array) { a.tree->Open(array); }
void TreeClose(JsonSerializationArgs& a) { a.tree->Close(); }
void TreeKey(JsonSerializationArgs& a, std::string_view key) { a.tree->Key(key); }

void TreeScalar(JsonSerializationArgs& a, JsonObjectType type) {
    std::string text = std::move(a.scratch);
    a.scratch.clear();
    // Dates, time spans and non-finite numbers are written quoted; the tree holds them as strings.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        text = text.substr(1, text.size() - 2);
        type = JsonObjectType::String;
    }
    a.tree->Scalar(std::move(text), type);
}

void TreeString(JsonSerializationArgs& a, std::string_view text) {
    a.tree->Scalar(std::string(text), JsonObjectType::String);
}

void TreeSubtree(JsonSerializationArgs& a, const PropertyTree& tree) { a.tree->Subtree(tree); }

}  // namespace detail

std::string JsonTreeWriter::NextKey() {
    Level& level = open_.back();
    if (level.tree->HasSequentialLayout()) return std::to_string(level.next++);
    return std::move(key_);
}

void JsonTreeWriter::Open(bool array) {
    auto tree = std::make_shared<PropertyTree>(array);
    if (open_.empty()) {
        if (root_) throw ArgumentException("The tree already has its root value");
        root_ = tree;
    } else {
        open_.back().tree->AddPropertyTree(NextKey(), tree);
    }
    open_.push_back({std::move(tree)});
}

void JsonTreeWriter::Close() { open_.pop_back(); }

void JsonTreeWriter::Scalar(std::string text, JsonObjectType type) {
    if (open_.empty())
        throw ArgumentException("A value written as a JSON scalar (" + text + ") makes no property tree");
    const std::string key = NextKey();
    open_.back().tree->AddProperty(key, std::make_shared<JsonProperty>(std::move(text), type));
}

void JsonTreeWriter::Subtree(const PropertyTree& tree) {
    std::shared_ptr<PropertyTree> copy = tree.Clone();
    if (open_.empty()) {
        if (root_) throw ArgumentException("The tree already has its root value");
        root_ = std::move(copy);
        return;
    }
    open_.back().tree->AddPropertyTree(NextKey(), std::move(copy));
}

std::shared_ptr<PropertyTree> JsonTreeWriter::Result() { return root_; }

namespace Json {

std::shared_ptr<PropertyTree> ParseForDeserialization(std::string_view text) {
    auto tree = GetPropertyTreeFromJson(text);
    if (!tree) detail::LogError("Can't deserialize as object");
    return tree;
}

void ThrowNullTree() {
    foundation::Exceptions::Throw(ArgumentNullException("Property tree cannot be null", std::string("propertyTree")));
}

}  // namespace Json

}  // namespace velmora::serialization
