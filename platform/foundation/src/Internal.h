// Foundation-private helpers shared by the class files: the class objects,
// kind tests without messages, logging with printf formats, the process's
// own argument list and the atomic file write.
#pragma once

#include <unordered_map>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "objc/define.h"
#include "objc/message.h"

namespace ns::detail {

struct Classes {
    Class NSObject = nullptr;
    Class NSString = nullptr;
    Class NSMutableString = nullptr;
    Class NSNumber = nullptr;
    Class NSDate = nullptr;
    Class NSData = nullptr;
    Class NSArray = nullptr;
    Class NSMutableArray = nullptr;
    Class NSDictionary = nullptr;
    Class NSMutableDictionary = nullptr;
};
// The class objects, asked by every kind test: one table for the library
// (constant-initialised, so no guard), reached without a call.
inline Classes& classes() {
    static Classes table;
    return table;
}

// Registration, called in this order from the library's constructor.
void registerObjectAdditions();
void registerStrings();
void registerNumbers();
void registerDates();
void registerData();
void registerArrays();
void registerDictionaries();
void registerProcessInfo();
void registerBundles();
void registerFileManager();
void registerTasks();

// Immortal objects are never counted down: the shared booleans, the singletons.
void makeImmortal(id object);
// `copyWithZone:` of an immutable value: the copy is the object itself.
inline id copyOfImmutable(id self, SEL, void*) { return objc_retain(self); }

bool isKind(id object, Class cls);
// Which of Foundation's own value classes an object is exactly (most objects
// asked about are), or Other: the kind tests answer those without a walk up
// the superclasses.
enum class OwnClass { String, Number, Array, Dictionary, Other };
inline OwnClass ownClassOf(id object) {
    const Class c = object->isa;
    const Classes& k = classes();
    if (c == k.NSString || c == k.NSMutableString) return OwnClass::String;
    if (c == k.NSNumber) return OwnClass::Number;
    if (c == k.NSArray || c == k.NSMutableArray) return OwnClass::Array;
    if (c == k.NSDictionary || c == k.NSMutableDictionary) return OwnClass::Dictionary;
    return OwnClass::Other;
}
// isKind(object, classes().<Kind>), answered at once for Foundation's own classes.
inline bool isOwnKind(id object, OwnClass kind, Class cls) {
    if (!object) return false;
    const OwnClass own = ownClassOf(object);
    return own == OwnClass::Other ? isKind(object, cls) : own == kind;
}
// Which of the four value kinds an object is, subclasses included (Other for
// nil and anything else): the kind tests ns::isString, isNumber, isArray and
// isDictionary in one, for code that asks them one after the other.
inline OwnClass kindOf(id object) {
    if (!object) return OwnClass::Other;
    const OwnClass own = ownClassOf(object);
    if (own != OwnClass::Other) return own;
    const Classes& k = classes();
    if (isKind(object, k.NSString)) return OwnClass::String;
    if (isKind(object, k.NSNumber)) return OwnClass::Number;
    if (isKind(object, k.NSArray)) return OwnClass::Array;
    if (isKind(object, k.NSDictionary)) return OwnClass::Dictionary;
    return OwnClass::Other;
}
// ns::isString, inline for Foundation's own loops (a dictionary's keys, equality).
inline bool isStringObject(id object) { return isOwnKind(object, OwnClass::String, classes().NSString); }
inline bool isMutableString(id o) { return isKind(o, classes().NSMutableString); }
inline bool isMutableArray(id o) { return isKind(o, classes().NSMutableArray); }
inline bool isMutableDictionary(id o) { return isKind(o, classes().NSMutableDictionary); }

// A new string (+1) of class `cls` (NSString when null).
id newString(std::string text, Class cls = nullptr);
// New collections (+1) of the given class holding the given objects.
id newArray(std::vector<objc::Strong<>> items, Class cls = nullptr);
id newDictionary(std::vector<std::pair<objc::Strong<>, objc::Strong<>>> entries, Class cls = nullptr);

// How strings read as values: like NSString's boolValue, integerValue, doubleValue.
bool stringBool(std::string_view text);
std::int64_t stringInteger(std::string_view text);
double stringDouble(std::string_view text);

// Whether two objects are equal by isEqual: (identity first, strings by content without a send).
bool objectsEqual(id a, id b);

// A line in the system log, formatted like ns::format.
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The description of a value nested in a collection, at an indentation level.
std::string nestedDescription(id object, int level);

// The process's argument list, as the kernel holds it (first: the launch path).
const std::vector<std::string>& processArguments();
// The last name of the launch path, in the argument list (which never changes).
std::string_view processNameFromArguments();

// What "%@" puts in for an object (ns::describe), appended to `out`.
void appendDescription(std::string& out, id object);

// The host path of a device path for a file operation; logs and answers nothing
// when there is no device folder or the path is refused. `operation` names the caller.
std::optional<std::filesystem::path> fileOperationPath(std::string_view devicePath, const char* operation);

// Reads a host file whole; false with the reason when it cannot.
bool readWholeFile(const std::filesystem::path& path, std::string& out, std::string* error);

// propertyListFromBytes that also tells whether values were left out (a kind
// no object holds; nothing the check of the bytes lets through today), so that
// a domain holding them is kept aside before it is rewritten.
// Strings made before, handed out again (+1) by their text instead of made
// anew: a domain read again after a change holds mostly the strings it held.
// Strings never change, so one may sit in several collections at once.
class StringPool {
public:
    id take(const std::string& text);

private:
    static constexpr std::size_t kMaxStrings = 512;  // past it the pool starts afresh
    std::unordered_map<std::string, objc::Strong<>> strings_;
};

// Where the values of a plain file's root dictionary lie in its bytes, in
// the order of its entries, and how many elements the reading counted: so
// that a new version of the file that differs only inside one value is read
// by reading that value alone (rereadPlainPropertyList).
struct PlainLayout {
    struct Value {
        std::size_t begin, end;  // the value's element, from its '<' to past its '>'
        std::size_t nodes;       // the elements it holds, itself included
    };
    std::vector<Value> values;
    std::size_t nodes = 0;  // the whole file's elements
};

// With `pool`, the plain reader takes its strings from it; with `layout`, a
// file it reads whose root is a dictionary is laid out there (and the layout
// is emptied for any other).
id propertyListFromBytesNoting(std::string_view bytes, std::string* error, bool* leftOut,
                               StringPool* pool = nullptr, PlainLayout* layout = nullptr);
// Its two readers: the one-pass reader of the plain XML form (+1, or nil for
// bytes in any other form; PlainPropertyList.cpp) and the general one.
// *stoppedAtLimit tells whether a nil came from the plain reader's own limits
// (more values or keys than it takes before the check) rather than the form.
id newPlainPropertyList(std::string_view bytes, StringPool* pool = nullptr, PlainLayout* layout = nullptr,
                        bool* stoppedAtLimit = nullptr);
// The plain reader for bytes the check has passed: only the depth is limited.
id newCheckedPlainPropertyList(std::string_view bytes, StringPool* pool = nullptr);
// `bytes`, a new version of the plain file `before` whose root dictionary
// `root` the plain reader made and laid out in `layout`: +1 for what the
// plain reader makes of `bytes`, made by reading only the one value the two
// differ in, with the other entries shared; `layout` then describes `bytes`.
// Nil, with `layout` untouched, when they differ anywhere else: the caller
// reads the whole file.
id rereadPlainPropertyList(std::string_view before, id root, PlainLayout& layout, std::string_view bytes,
                           StringPool* pool = nullptr);
// With `plainPastLimits` (the plain reader stopped only at its own limits),
// bytes the check passes are read in one pass after all when they are plain.
id generalPropertyListFromBytes(std::string_view bytes, std::string* error, bool* leftOut,
                                bool plainPastLimits = false, StringPool* pool = nullptr);
// The plain form written as libplist writes it; false (out untouched) for an
// object that needs more than that form holds.
bool writePlainPropertyList(id object, std::string& out);

// A property list from a host file (the bundle's Info.plist may lie outside any device folder).
id propertyListFromHostFile(const std::filesystem::path& path, std::string* error);

}  // namespace ns::detail
