// Declared properties. The runtime keeps its own copies of names and
// attributes, so callers may pass scratch buffers.
#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"

using namespace objc::detail;

namespace {

// The pairs (T, @"UIView"), (&, empty) and (N, empty) become T@"UIView",&,N.
std::string joinAttributes(const std::vector<std::pair<std::string, std::string>>& list) {
    std::string out;
    for (const auto& [name, value] : list) {
        if (!out.empty()) out += ',';
        out += name;
        out += value;
    }
    return out;
}

// Looks at the class's own properties only, not its superclasses'. The callers hold the runtime
// lock.
objc_property* findOwnProperty(Class cls, const char* name) {
    for (auto& p : cls->properties) {
        if (p->name == name) return p.get();
    }
    return nullptr;
}

}  // namespace

extern "C" {

// A second property of the same name on this class is refused and the first stays as it was, but a
// superclass's property of that name doesn't stand in the way.
BOOL class_addProperty(Class cls, const char* name, const objc_property_attribute_t* attributes, unsigned count) {
    if (!cls || !name) return false;
    std::lock_guard guard(runtimeLock());
    if (findOwnProperty(cls, name)) return false;
    auto property = std::make_unique<objc_property>();
    property->name = name;
    for (unsigned i = 0; i < count; ++i) {
        // Null names and values become empty strings, as a std::string can't be built from a null
        // pointer.
        property->attributeList.emplace_back(attributes[i].name ? attributes[i].name : "",
                                             attributes[i].value ? attributes[i].value : "");
    }
    property->attributes = joinAttributes(property->attributeList);
    cls->properties.push_back(std::move(property));
    return true;
}

// The nearest class wins, so a subclass's property hides an inherited one of the same name. A null
// `cls` finds nothing.
objc_property_t class_getProperty(Class cls, const char* name) {
    if (!name) return nullptr;
    std::lock_guard guard(runtimeLock());
    for (Class c = cls; c; c = c->superclass) {
        if (objc_property* p = findOwnProperty(c, name)) return p;
    }
    return nullptr;
}

// Lists the class's own properties. The caller frees the array but not the records in it, which
// belong to the class.
objc_property_t* class_copyPropertyList(Class cls, unsigned* outCount) {
    if (outCount) *outCount = 0;
    if (!cls) return nullptr;
    std::lock_guard guard(runtimeLock());
    std::size_t n = cls->properties.size();
    if (outCount) *outCount = static_cast<unsigned>(n);
    if (n == 0) return nullptr;
    // The extra zeroed slot ends the list with a null: two properties give three slots, while
    // `outCount` says 2.
    auto* list = static_cast<objc_property_t*>(std::calloc(n + 1, sizeof(objc_property_t)));
    for (std::size_t i = 0; i < n; ++i) list[i] = cls->properties[i].get();
    return list;
}

const char* property_getName(objc_property_t property) { return property ? property->name.c_str() : nullptr; }

const char* property_getAttributes(objc_property_t property) {
    return property ? property->attributes.c_str() : nullptr;
}

// The caller frees the returned copy. An attribute without a value, such as N, gives an empty
// string; null means it isn't there.
char* property_copyAttributeValue(objc_property_t property, const char* attributeName) {
    if (!property || !attributeName) return nullptr;
    for (const auto& [name, value] : property->attributeList) {
        if (name == attributeName) return strdup(value.c_str());
    }
    return nullptr;
}

}  // extern "C"

namespace objc {

BOOL addPropertyFromString(Class cls, const char* name, const char* attributes) {
    std::vector<std::string> names;
    std::vector<std::string> values;
    // Attributes are split at commas outside quotes, braces and angle
    // brackets: 'T@"NSDictionary<NSString*,id>"' is one attribute.
    std::string text = attributes ? attributes : "";
    std::string part;
    int depth = 0;
    bool quoted = false;
    // The first character is the name and the rest the value: T@"UIView" splits into T and
    // @"UIView". Empty parts are dropped.
    auto finish = [&] {
        if (!part.empty()) {
            names.push_back(part.substr(0, 1));
            values.push_back(part.substr(1));
        }
        part.clear();
    };
    for (char c : text) {
        if (c == '"') quoted = !quoted;
        if (!quoted && (c == '{' || c == '(' || c == '<' || c == '[')) ++depth;
        // A stray closing bracket must not take the depth below zero, or later commas would no
        // longer split.
        if (!quoted && (c == '}' || c == ')' || c == '>' || c == ']') && depth > 0) --depth;
        if (c == ',' && !quoted && depth == 0) {
            finish();
        } else {
            part += c;
        }
    }
    // No comma follows the last attribute, so it is still waiting in `part`.
    finish();
    std::vector<objc_property_attribute_t> list;
    // These pointers reach into `names` and `values`, so they are taken only once both vectors
    // have stopped growing.
    for (std::size_t i = 0; i < names.size(); ++i) list.push_back({names[i].c_str(), values[i].c_str()});
    return class_addProperty(cls, name, list.data(), static_cast<unsigned>(list.size()));
}

}  // namespace objc
