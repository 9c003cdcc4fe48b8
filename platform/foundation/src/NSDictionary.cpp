// NSDictionary and NSMutableDictionary. Keys are copied when stored and
// compared with isEqual:; they are listed in the order of first insertion, so
// descriptions, snapshots and written files come out the same every time.
#include "Foundation/Foundation.h"
#include "Internal.h"

namespace {

using objc::send;
using objc::Strong;
using namespace ns::detail;
using Entries = std::vector<std::pair<Strong<>, Strong<>>>;

// Stores key and value pairs in one vector and finds keys by walking it. The mutable and immutable
// classes share this storage and most methods; the mutable one adds methods that change the vector
// through store and erase. Those two keep each key unique, which lookup and equality rely on. The
// C++ functions in ns work on the same entries and add a quicker lookup by text.
NSDictionary* dict(id o) { return objc::storage<NSDictionary>(o); }

// Returns a copy of the list that holds its own references, so a caller can walk it while the
// source changes. nil or an object of another class counts as empty.
Entries entriesOf(id other) { return ns::isDictionary(other) ? dict(other)->entries : Entries{}; }

// Gives the index of the key, or -1 when it is absent. The cost grows with the number of entries.
std::ptrdiff_t find(id self, id key) {
    auto& entries = dict(self)->entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (objectsEqual(entries[i].first, key)) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

void store(id self, id key, id value) {
    std::ptrdiff_t at = find(self, key);
    if (at >= 0) {
        // Only the value changes; the first key object and its place stay. Storing a, b and then a
        // again still lists a, b.
        dict(self)->entries[static_cast<std::size_t>(at)].second.reset(value);
        return;
    }
    // The copy keeps a mutable string used as a key from changing inside the dictionary. copy
    // returns an owned object, so it is adopted and not retained again.
    Strong<> copied = Strong<>::adopt(send<id>(key, "copy"));
    dict(self)->entries.emplace_back(std::move(copied), Strong<>(value));
}

void erase(id self, id key) {
    std::ptrdiff_t at = find(self, key);
    if (at < 0) return;
    auto& entries = dict(self)->entries;
    // Moving the pair out delays its release to the end of the function, so a dealloc it sets off
    // finds the vector already consistent.
    auto keep = std::move(entries[static_cast<std::size_t>(at)]);  // released once the entry is gone
    entries.erase(entries.begin() + at);
}

// A dictionary read from a property-list file, or nil (logged) on any failure.
id contentsOfFile(id path, const char* caller) {
    // The caller's method name is passed in only to label the log lines. On success the plist is
    // returned as it was read, without an added reference.
    std::string error;
    std::string devicePath = ns::text(path);
    id plist = ns::readPropertyList(devicePath, &error);
    if (!plist) {
        logf("%s %s: %s", caller, devicePath.c_str(), error.c_str());
        return nullptr;
    }
    if (!ns::isDictionary(plist)) {
        logf("%s %s: the property list's root is not a dictionary", caller, devicePath.c_str());
        return nullptr;
    }
    return plist;
}

// ---- creation

id classDictionary(Class cls, SEL) { return objc_autorelease(newDictionary({}, cls)); }
// The copy is shallow: the new dictionary has its own list but shares the key and value objects.
// cls is the class the message was sent to, so NSMutableDictionary gets a mutable one.
id classDictionaryWithDictionary(Class cls, SEL, id other) { return objc_autorelease(newDictionary(entriesOf(other), cls)); }
id classDictionaryWithObjectForKey(Class cls, SEL, id object, id key) {
    if (!object || !key) throw objc::Exception("NSInvalidArgumentException", "+[NSDictionary dictionaryWithObject:forKey:]: nil object or key");
    // The fresh object is owned here until the return. Note that store takes the key before the
    // object, the reverse of the Objective-C order.
    id d = newDictionary({}, cls);
    store(d, key, object);
    return objc_autorelease(d);
}
id classDictionaryWithContentsOfFile(Class cls, SEL, id path) {
    id plist = contentsOfFile(path, "dictionaryWithContentsOfFile:");
    // The entries are put in a new object because the one read from the file need not be of class
    // cls.
    return plist ? objc_autorelease(newDictionary(dict(plist)->entries, cls)) : nullptr;
}
id initWithDictionary(id self, SEL, id other) {
    dict(self)->entries = entriesOf(other);
    return self;
}
id initWithContentsOfFile(id self, SEL, id path) {
    id plist = contentsOfFile(path, "initWithContentsOfFile:");
    if (!plist) {
        // A failed init uses up the reference the caller got from alloc, so self is released
        // before nil is returned.
        objc_release(self);
        return nullptr;
    }
    dict(self)->entries = dict(plist)->entries;
    return self;
}

// ---- reading

NSUInteger count(id self, SEL) { return dict(self)->entries.size(); }
id objectForKey(id self, SEL, id key) {
    if (!key) return nullptr;
    std::ptrdiff_t at = find(self, key);
    // The value is returned without a retain; it is kept alive by the dictionary and may go when
    // its entry is replaced or removed.
    return at < 0 ? nullptr : dict(self)->entries[static_cast<std::size_t>(at)].second.get();
}
id valueForKey(id self, SEL, id key) { return objectForKey(self, nullptr, key); }
// Lists keys in entry order, as allValues does for values, so index i in both arrays belongs to
// the same entry while the dictionary is unchanged.
id allKeys(id self, SEL) {
    std::vector<Strong<>> keys;
    for (auto& [key, value] : dict(self)->entries) keys.push_back(key);
    return objc_autorelease(newArray(std::move(keys)));
}
id allValues(id self, SEL) {
    std::vector<Strong<>> values;
    for (auto& [key, value] : dict(self)->entries) values.push_back(value);
    return objc_autorelease(newArray(std::move(values)));
}
bool isEqualToDictionary(id self, SEL, id other) {
    if (other == self) return true;
    if (!ns::isDictionary(other)) return false;
    auto& mine = dict(self)->entries;
    auto& theirs = dict(other)->entries;
    // Keys are unique on both sides, so with equal counts it is enough to find each of these keys
    // in the other. The check also makes theirs[i] a valid index below.
    if (mine.size() != theirs.size()) return false;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        // Two versions of one file list their keys in the same order: the key
        // is looked for in the same place first, and searched for only when
        // it is not there.
        const id key = mine[i].first;
        // For 100 keys in the same order this takes 100 key comparisons, where a search from the
        // start each time would take 5050.
        const std::ptrdiff_t at =
            objectsEqual(theirs[i].first, key) ? static_cast<std::ptrdiff_t>(i) : find(other, key);
        if (at < 0 || !objectsEqual(mine[i].second, theirs[static_cast<std::size_t>(at)].second)) return false;
    }
    return true;
}
bool isEqual(id self, SEL, id other) { return isEqualToDictionary(self, nullptr, other); }
// Equal dictionaries have equal counts, so they hash alike. Different ones of the same size
// collide, and isEqual: must tell them apart.
unsigned long hash(id self, SEL) { return dict(self)->entries.size(); }
id description(id self, SEL) { return ns::string(nestedDescription(self, 0)); }

bool writeToFile(id self, SEL, id path, bool atomically) {
    std::string error;
    std::string devicePath = ns::text(path);
    // Both ways replace the file whole; the non-atomic way is not offered separately.
    (void)atomically;
    if (!ns::writePropertyList(self, devicePath, &error)) {
        logf("writeToFile:atomically: %s: %s", devicePath.c_str(), error.c_str());
        return false;
    }
    return true;
}

id copyWithZone(id self, SEL, void*) {
    // A mutable dictionary is copied into an immutable one, so later changes do not show in the
    // copy. An immutable one is only retained; either way the caller owns one reference.
    if (isMutableDictionary(self)) return newDictionary(dict(self)->entries);
    return objc_retain(self);
}
id mutableCopyWithZone(id self, SEL, void*) { return newDictionary(dict(self)->entries, classes().NSMutableDictionary); }

// ---- NSMutableDictionary

void setObjectForKey(id self, SEL, id object, id key) {
    if (!object || !key) {
        throw objc::Exception("NSInvalidArgumentException",
                              std::string("*** -[NSMutableDictionary setObject:forKey:]: ") +
                                  (key ? "object cannot be nil (key: " + ns::describe(key) + ")" : "key cannot be nil"));
    }
    store(self, key, object);
}
// A nil object removes the key, where setObject:forKey: throws. setValue:forKey: takes this same
// path.
void setObjectForKeyedSubscript(id self, SEL, id object, id key) {
    if (!key) throw objc::Exception("NSInvalidArgumentException", "*** -[NSMutableDictionary setObject:forKeyedSubscript:]: key cannot be nil");
    if (object) store(self, key, object);
    else erase(self, key);
}
void setValueForKey(id self, SEL, id value, id key) { setObjectForKeyedSubscript(self, nullptr, value, key); }
void removeObjectForKey(id self, SEL, id key) {
    if (key) erase(self, key);
}
void removeAllObjects(id self, SEL) {
    // The entries are swapped out first and released when old goes out of scope, so a dealloc that
    // looks at this dictionary finds it empty.
    Entries old;
    old.swap(dict(self)->entries);
}
void addEntriesFromDictionary(id self, SEL, id other) {
    // entriesOf returns a copy, so adding a dictionary to itself does not disturb the walk. For
    // keys present in both, the value from other wins.
    for (auto& [key, value] : entriesOf(other)) store(self, key, value);
}

}  // namespace

namespace ns {

namespace detail {

// Takes the entries as they are, without copying keys or looking for duplicates, so callers must
// pass unique keys that will not change. Without a cls the result is immutable. Returns an owned
// object.
id newDictionary(Entries entries, Class cls) {
    id object = class_createInstance(cls ? cls : classes().NSDictionary, 0);
    dict(object)->entries = std::move(entries);
    return object;
}

void registerDictionaries() {
    // Registered before the mutable class, which names it as its superclass.
    classes().NSDictionary = objc::ClassBuilder<NSDictionary>("NSDictionary", "NSObject")
                                 .classMethod("dictionary", ::classDictionary)
                                 .classMethod("dictionaryWithDictionary:", ::classDictionaryWithDictionary)
                                 .classMethod("dictionaryWithObject:forKey:", ::classDictionaryWithObjectForKey)
                                 .classMethod("dictionaryWithContentsOfFile:", ::classDictionaryWithContentsOfFile)
                                 .method("initWithDictionary:", ::initWithDictionary)
                                 .method("initWithContentsOfFile:", ::initWithContentsOfFile)
                                 .method("count", ::count)
                                 .method("objectForKey:", ::objectForKey)
                                 .method("objectForKeyedSubscript:", ::objectForKey)
                                 .method("valueForKey:", ::valueForKey)
                                 .method("allKeys", ::allKeys)
                                 .method("allValues", ::allValues)
                                 .method("isEqual:", ::isEqual)
                                 .method("isEqualToDictionary:", ::isEqualToDictionary)
                                 .method("hash", ::hash)
                                 .method("description", ::description)
                                 .method("writeToFile:atomically:", ::writeToFile)
                                 .method("copyWithZone:", ::copyWithZone)
                                 .method("mutableCopyWithZone:", ::mutableCopyWithZone)
                                 .registerClass();
    // Uses the same storage type, so the inherited functions work unchanged and mutability is a
    // matter of class alone.
    classes().NSMutableDictionary = objc::ClassBuilder<NSDictionary>("NSMutableDictionary", "NSDictionary")
                                        .method("setObject:forKey:", ::setObjectForKey)
                                        .method("setObject:forKeyedSubscript:", ::setObjectForKeyedSubscript)
                                        .method("setValue:forKey:", ::setValueForKey)
                                        .method("removeObjectForKey:", ::removeObjectForKey)
                                        .method("removeAllObjects", ::removeAllObjects)
                                        .method("addEntriesFromDictionary:", ::addEntriesFromDictionary)
                                        .registerClass();
}

}  // namespace detail

id dictionary() { return objc_autorelease(detail::newDictionary({}, detail::classes().NSMutableDictionary)); }
bool isDictionary(id object) { return detail::isOwnKind(object, detail::OwnClass::Dictionary, detail::classes().NSDictionary); }

id get(id dictionary, std::string_view key) {
    std::size_t place = 0;
    return get(dictionary, key, place);
}

// place is a hint that is read and updated. When many dictionaries of one shape are read for the
// same key, a key found at index 3 in the first is tried at index 3 in the next. A wrong or too
// large hint costs a full search, and a miss leaves it as it was.
id get(id dictionary, std::string_view key, std::size_t& place) {
    if (!isDictionary(dictionary)) return nullptr;
    const auto& entries = dict(dictionary)->entries;
    // Compares the text directly, so no string object has to be made for the lookup. Keys that are
    // not strings are passed over.
    auto holds = [&](std::size_t i) {
        id k = entries[i].first.get();
        return isStringObject(k) && objc::storage<NSString>(k)->text == key;
    };
    if (place < entries.size() && holds(place)) return entries[place].second.get();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (holds(i)) {
            place = i;
            return entries[i].second.get();
        }
    }
    return nullptr;
}

void set(id mutableDictionary, std::string_view key, id value) {
    if (!detail::isMutableDictionary(mutableDictionary)) {
        // nil is ignored without a log line; an immutable dictionary or another object is logged
        // and left alone.
        if (mutableDictionary) detail::logf("ns::set: a %s cannot change", object_getClassName(mutableDictionary));
        return;
    }
    Strong<> k = makeString(key);
    if (value) store(mutableDictionary, k, value);
    else erase(mutableDictionary, k);
}

// The pointers are borrowed: they stay good only while the dictionary or another owner holds the
// objects.
std::vector<std::pair<id, id>> entries(id dictionary) {
    std::vector<std::pair<id, id>> out;
    if (!isDictionary(dictionary)) return out;
    for (auto& [key, value] : dict(dictionary)->entries) out.emplace_back(key.get(), value.get());
    return out;
}

}  // namespace ns
