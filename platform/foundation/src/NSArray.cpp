// NSArray and NSMutableArray. Elements are compared with isEqual:; an index
// past the end raises NSRangeException, and nil is never an element.
#include <algorithm>

#include "Foundation/Foundation.h"
#include "Internal.h"

namespace {

using objc::send;
using objc::Strong;
using namespace ns::detail;

// Keeps an array's elements as a vector of strong references in the object's own storage and
// supplies the functions that the two array classes answer their messages with. Both classes share
// that storage type, so one accessor serves the reading and the changing methods alike, and the
// mutable class only adds methods to those it inherits. Creation goes through newArray, while
// equality and searches go through objectsEqual. Messages with a bad index or a nil element raise
// an exception, whereas the plain C++ helpers at the end answer nil, zero or an empty result.
NSArray* arr(id o) { return objc::storage<NSArray>(o); }
constexpr NSUInteger kNotFound = static_cast<NSUInteger>(NSNotFound);

// Callers make the bounds test themselves and come here only on failure. With three elements and
// index 5 the text ends "index 5 beyond bounds [0 .. 2]"; an empty array gets its own wording
// because count - 1 would wrap around at zero.
[[noreturn]] void outOfRange(id self, const char* selector, NSUInteger index) {
    NSUInteger count = arr(self)->items.size();
    throw objc::Exception("NSRangeException",
                          ns::formatText("*** -[%s %s]: index %lu beyond bounds %s", object_getClassName(self), selector,
                                         index, count ? ns::formatText("[0 .. %lu]", count - 1).c_str() : "for empty array"));
}

// Called before a method touches the elements, so a refused nil leaves the array as it was.
void requireObject(id self, const char* selector, id object) {
    if (!object) {
        throw objc::Exception("NSInvalidArgumentException",
                              ns::formatText("*** -[%s %s]: object cannot be nil", object_getClassName(self), selector));
    }
}

// Gives a copy of the vector, not a view: the elements are shared, but later changes to the array
// don't reach it. Nil or an object that is no array gives an empty list.
std::vector<Strong<>> itemsOf(id array) {
    if (!ns::isArray(array)) return {};
    return arr(array)->items;
}

// ---- creation

id classArray(Class cls, SEL) { return objc_autorelease(newArray({}, cls)); }
id classArrayWithObject(Class cls, SEL, id object) {
    if (!object) throw objc::Exception("NSInvalidArgumentException", "+[NSArray arrayWithObject:]: object cannot be nil");
    return objc_autorelease(newArray({Strong<>(object)}, cls));
}
// Passing on the receiving class makes the result mutable when NSMutableArray gets the message. An
// argument that is no array yields an empty array.
id classArrayWithArray(Class cls, SEL, id other) { return objc_autorelease(newArray(itemsOf(other), cls)); }
id classArrayWithObjectsCount(Class cls, SEL, const id* objects, NSUInteger count) {
    std::vector<Strong<>> items;
    for (NSUInteger i = 0; i < count; ++i) {
        // Unlike ns::array, which skips nils, this raises at the first one, and no array has been
        // made by then.
        if (!objects[i]) throw objc::Exception("NSInvalidArgumentException", "+[NSArray arrayWithObjects:count:]: nil object");
        items.emplace_back(objects[i]);
    }
    return objc_autorelease(newArray(std::move(items), cls));
}
// Replaces whatever the receiver held; an argument that is no array leaves it empty.
id initWithArray(id self, SEL, id other) {
    arr(self)->items = itemsOf(other);
    return self;
}

// ---- reading

NSUInteger count(id self, SEL) { return arr(self)->items.size(); }
id objectAtIndex(id self, SEL, NSUInteger index) {
    if (index >= arr(self)->items.size()) outOfRange(self, "objectAtIndex:", index);
    return arr(self)->items[index];
}
id objectAtIndexedSubscript(id self, SEL, NSUInteger index) {
    if (index >= arr(self)->items.size()) outOfRange(self, "objectAtIndexedSubscript:", index);
    return arr(self)->items[index];
}
id firstObject(id self, SEL) { return arr(self)->items.empty() ? nullptr : arr(self)->items.front().get(); }
id lastObject(id self, SEL) { return arr(self)->items.empty() ? nullptr : arr(self)->items.back().get(); }
// Answers the lowest matching index. Nil matches no element, since objectsEqual finds nil equal
// only to nil, so it gives NSNotFound.
NSUInteger indexOfObject(id self, SEL, id object) {
    auto& items = arr(self)->items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (objectsEqual(items[i], object)) return i;
    }
    return kNotFound;
}
// Compares pointers alone, so an equal but distinct object is not found.
NSUInteger indexOfObjectIdenticalTo(id self, SEL, id object) {
    auto& items = arr(self)->items;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].get() == object) return i;
    }
    return kNotFound;
}
bool containsObject(id self, SEL, id object) { return indexOfObject(self, nullptr, object) != kNotFound; }

// Order and count both matter, mutability does not: a mutable and an immutable array with equal
// elements are equal. Sizes are compared first, which also keeps b[i] within bounds in the loop.
bool isEqualToArray(id self, SEL, id other) {
    if (other == self) return true;
    if (!ns::isArray(other)) return false;
    auto& a = arr(self)->items;
    auto& b = arr(other)->items;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!objectsEqual(a[i], b[i])) return false;
    }
    return true;
}
bool isEqual(id self, SEL, id other) { return isEqualToArray(self, nullptr, other); }
// Equal arrays have equal counts, so they hash alike as isEqual: requires. Arrays of the same
// length all collide, and a mutable array's hash changes as it grows or shrinks.
unsigned long hash(id self, SEL) { return arr(self)->items.size(); }

id description(id self, SEL) { return ns::string(nestedDescription(self, 0)); }

id arrayByAddingObject(id self, SEL, id object) {
    requireObject(self, "arrayByAddingObject:", object);
    // Works on a copy of the vector, so the receiver is unchanged. The result is a plain NSArray
    // even when the receiver is mutable.
    auto items = arr(self)->items;
    items.emplace_back(object);
    return objc_autorelease(newArray(std::move(items)));
}
id componentsJoinedByString(id self, SEL, id separator) {
    std::string out, sep = ns::text(separator);
    // A flag rather than a test for empty output, because the first item may itself describe as
    // empty: "" and "a" joined by "," must give ",a".
    bool first = true;
    for (auto& item : arr(self)->items) {
        if (!first) out += sep;
        first = false;
        out += ns::describe(item);
    }
    return ns::string(out);
}

// Only a mutable array needs a real copy, which comes out immutable; an immutable one is handed
// back retained. Either way the caller gets +1, and the elements themselves are not copied.
id copyWithZone(id self, SEL, void*) {
    if (isMutableArray(self)) return newArray(arr(self)->items);
    return objc_retain(self);
}
id mutableCopyWithZone(id self, SEL, void*) { return newArray(arr(self)->items, classes().NSMutableArray); }

// ---- NSMutableArray

void addObject(id self, SEL, id object) {
    requireObject(self, "addObject:", object);
    arr(self)->items.emplace_back(object);
}
void insertObjectAtIndex(id self, SEL, id object, NSUInteger index) {
    requireObject(self, "insertObject:atIndex:", object);
    auto& items = arr(self)->items;
    // An index equal to the count is allowed here and appends, unlike in the methods that read or
    // remove an element.
    if (index > items.size()) outOfRange(self, "insertObject:atIndex:", index);
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), Strong<>(object));
}
void removeObjectAtIndex(id self, SEL, NSUInteger index) {
    auto& items = arr(self)->items;
    if (index >= items.size()) outOfRange(self, "removeObjectAtIndex:", index);
    Strong<> keep = items[index];  // released after the array no longer lists it
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
}
// Removes every equal element, not just the first: taking a from (a, b, a) leaves (b). Nil matches
// nothing.
void removeObject(id self, SEL, id object) {
    auto& items = arr(self)->items;
    // Holds the removed elements until the function returns, so that none is released during the
    // loop. This also keeps the argument usable for the remaining comparisons if the array held
    // its last reference.
    std::vector<Strong<>> removed;
    for (auto it = items.begin(); it != items.end();) {
        if (objectsEqual(*it, object)) {
            removed.push_back(std::move(*it));
            // erase answers the position of the following element, so the iterator advances only
            // in the other branch; doing both would skip one.
            it = items.erase(it);
        } else {
            ++it;
        }
    }
}
void removeLastObject(id self, SEL) {
    auto& items = arr(self)->items;
    // An empty array is left alone rather than raising.
    if (items.empty()) return;
    Strong<> keep = std::move(items.back());
    items.pop_back();
}
void removeAllObjects(id self, SEL) {
    std::vector<Strong<>> old;
    // The array is already empty when the old elements are released at the end of the function.
    old.swap(arr(self)->items);
}
void addObjectsFromArray(id self, SEL, id other) {
    // Walks a copy, so an array can be added to itself: (a, b) becomes (a, b, a, b). Walking the
    // live vector would break once push_back moved its storage.
    for (auto& item : itemsOf(other)) arr(self)->items.push_back(item);
}
void replaceObjectAtIndex(id self, SEL, NSUInteger index, id object) {
    requireObject(self, "replaceObjectAtIndex:withObject:", object);
    auto& items = arr(self)->items;
    if (index >= items.size()) outOfRange(self, "replaceObjectAtIndex:withObject:", index);
    items[index].reset(object);
}
void setObjectAtIndexedSubscript(id self, SEL, id object, NSUInteger index) {
    requireObject(self, "setObject:atIndexedSubscript:", object);
    auto& items = arr(self)->items;
    // With two elements, index 1 replaces, index 2 appends and index 3 raises.
    if (index == items.size()) items.emplace_back(object);
    else if (index < items.size()) items[index].reset(object);
    else outOfRange(self, "setObject:atIndexedSubscript:", index);
}

// ---- descriptions in the property-list style of the phone

bool needsQuotes(const std::string& s) {
    // Without quotes an empty string would leave no trace in the description.
    if (s.empty()) return true;
    // The unsigned type matters: std::isalnum is undefined for negative values, and the test for
    // 0x80 and above could not hold for a signed char. Those bytes, the non-ASCII part of UTF-8,
    // need no quotes.
    for (unsigned char c : s) {
        if (!(std::isalnum(c) || c == '_' || c == '$' || c == '.' || c == '/' || c == ':' || c >= 0x80)) return true;
    }
    return false;
}

// Escapes quotes and backslashes and writes a line break as \n, so a string stays on one line: say
// "hi" becomes "say \"hi\"".
std::string quotedIfNeeded(const std::string& s) {
    if (!needsQuotes(s)) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out.push_back(c);
    }
    return out + "\"";
}

}  // namespace

namespace ns {

namespace detail {

// The caller owns the result (+1). A class passed in must be one of the array classes, because the
// new object's storage is used as an array's at once.
id newArray(std::vector<Strong<>> items, Class cls) {
    id object = class_createInstance(cls ? cls : classes().NSArray, 0);
    arr(object)->items = std::move(items);
    return object;
}

bool objectsEqual(id a, id b) {
    if (a == b) return true;
    if (!a || !b) return false;
    // Strings compare by their bytes, mutable or not, without a message; this covers subclasses of
    // NSString too.
    if (isStringObject(a) && isStringObject(b)) {
        return objc::storage<NSString>(a)->text == objc::storage<NSString>(b)->text;
    }
    // For anything else the first object's isEqual: decides, which for nested arrays leads back
    // here element by element.
    return send<bool>(a, OBJC_SEL("isEqual:"), b);
}

// Recurses with one more level, four spaces each, for every nested collection. The opening bracket
// carries no indent, since the caller has already written what precedes it on that line; only the
// closing one is indented here.
std::string nestedDescription(id object, int level) {
    std::string indent(static_cast<std::size_t>(level) * 4, ' ');
    std::string inner(static_cast<std::size_t>(level + 1) * 4, ' ');
    if (ns::isArray(object)) {
        std::string out = "(\n";
        auto& items = arr(object)->items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            out += inner + nestedDescription(items[i], level + 1) + (i + 1 < items.size() ? ",\n" : "\n");
        }
        return out + indent + ")";
    }
    if (ns::isDictionary(object)) {
        std::string out = "{\n";
        for (auto& [key, value] : objc::storage<NSDictionary>(object)->entries) {
            out += inner + nestedDescription(key, level + 1) + " = " + nestedDescription(value, level + 1) + ";\n";
        }
        return out + indent + "}";
    }
    // A string asked about directly, at level 0, falls through and is described without quoting;
    // only strings inside a collection are quoted.
    if (ns::isString(object) && level > 0) return ::quotedIfNeeded(objc::storage<NSString>(object)->text);
    return ns::describe(object);
}

void registerArrays() {
    // The leading :: picks this file's functions, as names such as count would otherwise find the
    // ones in ns.
    classes().NSArray = objc::ClassBuilder<NSArray>("NSArray", "NSObject")
                            .classMethod("array", ::classArray)
                            .classMethod("arrayWithObject:", ::classArrayWithObject)
                            .classMethod("arrayWithArray:", ::classArrayWithArray)
                            .classMethod("arrayWithObjects:count:", ::classArrayWithObjectsCount)
                            .method("initWithArray:", ::initWithArray)
                            .method("count", ::count)
                            .method("objectAtIndex:", ::objectAtIndex)
                            .method("objectAtIndexedSubscript:", ::objectAtIndexedSubscript)
                            .method("firstObject", ::firstObject)
                            .method("lastObject", ::lastObject)
                            .method("indexOfObject:", ::indexOfObject)
                            .method("indexOfObjectIdenticalTo:", ::indexOfObjectIdenticalTo)
                            .method("containsObject:", ::containsObject)
                            .method("isEqual:", ::isEqual)
                            .method("isEqualToArray:", ::isEqualToArray)
                            .method("hash", ::hash)
                            .method("description", ::description)
                            .method("arrayByAddingObject:", ::arrayByAddingObject)
                            .method("componentsJoinedByString:", ::componentsJoinedByString)
                            .method("copyWithZone:", ::copyWithZone)
                            .method("mutableCopyWithZone:", ::mutableCopyWithZone)
                            .registerClass();
    // Comes second because it names NSArray as its superclass.
    classes().NSMutableArray = objc::ClassBuilder<NSArray>("NSMutableArray", "NSArray")
                                   .method("addObject:", ::addObject)
                                   .method("insertObject:atIndex:", ::insertObjectAtIndex)
                                   .method("removeObjectAtIndex:", ::removeObjectAtIndex)
                                   .method("removeObject:", ::removeObject)
                                   .method("removeLastObject", ::removeLastObject)
                                   .method("removeAllObjects", ::removeAllObjects)
                                   .method("addObjectsFromArray:", ::addObjectsFromArray)
                                   .method("replaceObjectAtIndex:withObject:", ::replaceObjectAtIndex)
                                   .method("setObject:atIndexedSubscript:", ::setObjectAtIndexedSubscript)
                                   .registerClass();
}

}  // namespace detail

id array(std::initializer_list<id> items) { return array(std::vector<id>(items)); }
// Nils are dropped silently, so the array can be shorter than the list: a, nil, b gives two
// elements.
id array(const std::vector<id>& items) {
    std::vector<Strong<>> held;
    for (id item : items) {
        if (item) held.emplace_back(item);
    }
    return objc_autorelease(detail::newArray(std::move(held)));
}
id mutableArray() { return objc_autorelease(detail::newArray({}, detail::classes().NSMutableArray)); }
bool isArray(id object) { return detail::isOwnKind(object, detail::OwnClass::Array, detail::classes().NSArray); }

// The pointers are borrowed: they carry no reference of their own, so they must not outlive what
// keeps the elements alive.
std::vector<id> items(id array) {
    std::vector<id> out;
    if (!isArray(array)) return out;
    const auto& held = arr(array)->items;
    out.reserve(held.size());
    for (auto& item : held) out.push_back(item);
    return out;
}

std::size_t count(id collection) {
    if (isArray(collection)) return arr(collection)->items.size();
    if (isDictionary(collection)) return objc::storage<NSDictionary>(collection)->entries.size();
    return 0;
}

// Answers nil for an index past the end or an object that is no array, where objectAtIndex: would
// raise.
id at(id array, std::size_t index) {
    if (!isArray(array) || index >= arr(array)->items.size()) return nullptr;
    return arr(array)->items[index];
}

}  // namespace ns
