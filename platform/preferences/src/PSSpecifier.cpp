// PSSpecifier: the row record. Accessors, the convenience constructors, and a
// one-line description that fits in a log line.
#include "Preferences/PSSpecifier.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "Foundation/Foundation.h"
#include "InPlace.h"
#include "Registration.h"
#include "objc/define.h"

using objc::send;

namespace {

// Pairs a cell type's spelling with its constant, so that one table serves both cellTypeNamed and
// cellTypeName and the two cannot disagree.
struct CellName {
    const char* name;
    NSInteger type;
};
// Both lookups scan from the top and stop at the first match. A type left out of this table cannot
// be found by name, and newCellForSpecifier would have no type name for its reuse identifier.
constexpr CellName cellNames[] = {
    {"PSGroupCell", PSGroupCell},         {"PSLinkCell", PSLinkCell},
    {"PSLinkListCell", PSLinkListCell},   {"PSListItemCell", PSListItemCell},
    {"PSTitleValueCell", PSTitleValueCell}, {"PSSliderCell", PSSliderCell},
    {"PSSwitchCell", PSSwitchCell},       {"PSStaticTextCell", PSStaticTextCell},
    {"PSEditTextCell", PSEditTextCell},   {"PSSegmentCell", PSSegmentCell},
    {"PSGiantIconCell", PSGiantIconCell}, {"PSGiantCell", PSGiantCell},
    {"PSSecureEditTextCell", PSSecureEditTextCell}, {"PSButtonCell", PSButtonCell},
};

PSSpecifier* row(id self) { return objc::storage<PSSpecifier>(self); }

// A row starts with an empty mutable dictionary, so setProperty:forKey: has something to write
// into before setProperties: is ever called.
id specInit(id self, SEL) {
    row(self)->properties = objc::retain(send<id>(objc::cls("NSMutableDictionary"), OBJC_SEL("dictionary")));
    return self;
}

id properties(id self, SEL) { return row(self)->properties; }
void setProperties(id self, SEL, id dictionary) {
    // Kept mutable: setProperty:forKey: writes into it.
    id source = dictionary ? dictionary : send<id>(objc::cls("NSDictionary"), OBJC_SEL("dictionary"));
    // mutableCopy returns a reference the caller already owns, so it is adopted; retaining it as
    // well would leak it. Starting from an empty dictionary when nil is passed matters too: a copy
    // of nil is nil, and later writes would be lost without notice.
    id copy = send<id>(source, OBJC_SEL("mutableCopy"));
    row(self)->properties = objc::adopt(copy);
}
id propertyForKey(id self, SEL, id key) {
    return key ? send<id>(row(self)->properties, OBJC_SEL("objectForKey:"), key) : nil;
}
// A nil value removes the key, because NSMutableDictionary raises an exception when given a nil
// object. Removing "min", for instance, makes a slider built afterwards start at 0.
void setPropertyForKey(id self, SEL, id value, id key) {
    if (!key) return;
    if (value) {
        send(row(self)->properties, OBJC_SEL("setObject:forKey:"), value, key);
    } else {
        send(row(self)->properties, OBJC_SEL("removeObjectForKey:"), key);
    }
}
// Takes the nil branch of setPropertyForKey by a direct call, so an override of
// setProperty:forKey: in a subclass is not run.
void removePropertyForKey(id self, SEL, id key) { setPropertyForKey(self, nullptr, nil, key); }

NSInteger cellType(id self, SEL) { return row(self)->cellType; }
void setCellType(id self, SEL, NSInteger type) { row(self)->cellType = type; }
Class detailControllerClass(id self, SEL) { return row(self)->detailControllerClass; }
void setDetailControllerClass(id self, SEL, Class cls) { row(self)->detailControllerClass = cls; }
id target(id self, SEL) { return row(self)->target; }
void setTarget(id self, SEL, id target) { row(self)->target = target; }
SEL getter(id self, SEL) { return row(self)->getter; }
SEL setter(id self, SEL) { return row(self)->setter; }
void setGetter(id self, SEL, SEL selector) { row(self)->getter = selector; }
void setSetter(id self, SEL, SEL selector) { row(self)->setter = selector; }
// The cells use these three together: readValue needs target and getter, writeValue needs target
// and setter. With a null setter the row still shows its value, but user changes go nowhere.
void setTargetSetterGetter(id self, SEL, id target, SEL set, SEL get) {
    row(self)->target = target;
    row(self)->setter = set;
    row(self)->getter = get;
}
id name(id self, SEL) { return row(self)->name; }
// Copied so that a mutable string changed later by the caller does not rename the row. A nil name
// stays nil, which emptyGroupSpecifier relies on.
void setName(id self, SEL, id name) { row(self)->name = objc::adopt(send<id>(name, OBJC_SEL("copy"))); }
// Worked out at each call and not stored, so it follows later changes. A row named "Sound" whose
// "key" is "snd" answers "snd"; once that property is removed it answers "Sound".
id identifier(id self, SEL) {
    if (row(self)->identifier) return row(self)->identifier;
    // Rows without an explicit id are known by their key, then by their label.
    if (id key = ns::get(row(self)->properties, "key")) return key;
    return row(self)->name;
}
// Passing nil clears the explicit id and brings back the fallback to key and name.
void setIdentifier(id self, SEL, id identifier) {
    row(self)->identifier = objc::adopt(send<id>(identifier, OBJC_SEL("copy")));
}
id values(id self, SEL) { return row(self)->values; }
id titleDictionary(id self, SEL) { return row(self)->titleDictionary; }
// Pairs values and titles by position and stops at the shorter list. With values 1, 2, 3 and
// titles "Low", "High", the value 3 gets no entry, and the cells fall back to a text made from the
// value. If a value occurs twice, the later title replaces the earlier one.
void setValuesTitles(id self, SEL, id values, id titles) {
    row(self)->values = objc::retain(values);
    id dictionary = ns::dictionary();
    auto valueList = ns::items(values);
    auto titleList = ns::items(titles);
    for (std::size_t i = 0; i < valueList.size() && i < titleList.size(); ++i) {
        send(dictionary, OBJC_SEL("setObject:forKey:"), titleList[i], valueList[i]);
    }
    row(self)->titleDictionary = objc::retain(dictionary);
}

// Spelled as "%p" spells an address, without a round through printf: rows
// are described in the log at every change of a value.
void appendAddress(std::string& out, const void* address) {
    // Sixteen hex digits hold any 64-bit address, so the conversion cannot run out of room.
    // to_chars writes no terminator, which is why the digits are appended by their end pointer.
    char digits[16];
    const auto spelled = std::to_chars(digits, digits + sizeof digits, reinterpret_cast<std::uintptr_t>(address), 16);
    out += "0x";
    out.append(digits, spelled.ptr);
}

// Spelled in one string, the texts read in place.
id describe(id self, SEL) {
    PSSpecifier* s = row(self);
    std::string line;
    line.reserve(128);  // a row's line fits
    line += "<PSSpecifier ";
    appendAddress(line, self);
    line += ": ID ";
    line += ns::textView(identifier(self, nullptr));
    line += ", Name \"";
    line += ns::textView(s->name);
    line += "\" target ";
    // The target by class and address only: its own description may be long.
    if (s->target) {
        line += '<';
        line += object_getClassName(s->target);
        line += ": ";
        appendAddress(line, s->target);
        line += '>';
    } else {
        line += "(null)";
    }
    line += ">";
    return ns::string(line);
}

// +preferenceSpecifierNamed:target:set:get:detail:cell:edit:
id namedSpecifier(Class cls, SEL, id name, id target, SEL set, SEL get, Class detail, NSInteger cell, Class) {
    id s = send<id>(send<id>(reinterpret_cast<id>(cls), OBJC_SEL("alloc")), OBJC_SEL("init"));
    setName(s, nullptr, name);
    setTargetSetterGetter(s, nullptr, target, set, get);
    row(s)->detailControllerClass = detail;
    row(s)->cellType = cell;
    // Balances the alloc above: the caller gets a row it does not own and must retain it to keep
    // it.
    return objc_autorelease(s);
}
// A group has no target or selectors, so readValue finds nothing to ask and returns nil for it.
id groupSpecifierWithName(Class cls, SEL, id name) {
    return namedSpecifier(cls, nullptr, name, nil, nullptr, nullptr, nullptr, PSGroupCell, nullptr);
}
id emptyGroupSpecifier(Class cls, SEL) { return groupSpecifierWithName(cls, nullptr, nil); }

}  // namespace

namespace preferences {

// The match is exact and case-sensitive: "PSSwitchCell" is found, "psswitchcell" gives -1, as does
// a null name.
NSInteger cellTypeNamed(const char* name) {
    if (!name) return -1;
    for (const auto& entry : cellNames) {
        if (std::strcmp(entry.name, name) == 0) return entry.type;
    }
    return -1;
}

// The result points at a string literal, so it stays valid and must not be freed. It is not null
// even for an unlisted type.
const char* cellTypeName(NSInteger type) {
    for (const auto& entry : cellNames) {
        if (entry.type == type) return entry.name;
    }
    return "";
}

// Reads the dictionary directly, without sending propertyForKey:, so an override of that method is
// not consulted. newSlider gets its bounds this way.
id property(id specifier, const char* key) {
    if (!specifier) return nil;
    return ns::get(objc::storage<PSSpecifier>(specifier)->properties, key);
}

namespace detail {

// Each function takes the receiver and the selector, then one parameter per colon in the name it
// is bound to. A changed signature therefore needs a changed selector. For class methods the
// receiver is the class.
void registerSpecifier() {
    objc::ClassBuilder<PSSpecifier>("PSSpecifier", "NSObject")
        .method("init", specInit)
        .method("properties", properties)
        .method("setProperties:", setProperties)
        .method("propertyForKey:", propertyForKey)
        .method("setProperty:forKey:", setPropertyForKey)
        .method("removePropertyForKey:", removePropertyForKey)
        .method("cellType", cellType)
        .method("setCellType:", setCellType)
        .method("detailControllerClass", detailControllerClass)
        .method("setDetailControllerClass:", setDetailControllerClass)
        .method("target", target)
        .method("setTarget:", setTarget)
        .method("getter", getter)
        .method("setter", setter)
        .method("setGetter:", setGetter)
        .method("setSetter:", setSetter)
        .method("setTarget:setter:getter:", setTargetSetterGetter)
        .method("name", name)
        .method("setName:", setName)
        .method("identifier", identifier)
        .method("setIdentifier:", setIdentifier)
        .method("values", values)
        .method("titleDictionary", titleDictionary)
        .method("setValues:titles:", setValuesTitles)
        .method("description", describe)
        .classMethod("preferenceSpecifierNamed:target:set:get:detail:cell:edit:", namedSpecifier)
        .classMethod("groupSpecifierWithName:", groupSpecifierWithName)
        .classMethod("emptyGroupSpecifier", emptyGroupSpecifier)
        .registerClass();
}

}  // namespace detail
}  // namespace preferences
