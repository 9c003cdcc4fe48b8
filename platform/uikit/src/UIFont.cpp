// UIFont. The system font answers the phone's private face names, so that
// descriptions read like the device's.
#include "UIKit/UIFont.h"

#include <cstring>
#include <functional>

#include "Foundation/NSString.h"
#include "ListClasses.h"
#include "objc/define.h"

namespace {

using objc::send;

// Makes font objects from a face name, a family, a size and a bold flag, without consulting any
// font file. The class methods that create fonts choose these values and end in `makeFont`.
// Nothing here changes a font afterwards, which is why a copy can be the same object and why the
// hash stays stable. The functions in `uikit` give C++ callers the system font and the bold flag.
constexpr const char* systemFamily = ".AppleSystemUIFont";
constexpr const char* regularFace = ".SFUI-Regular";
constexpr const char* boldFace = ".SFUI-Semibold";

id makeFont(id cls, std::string name, std::string family, double size, bool bold) {
    // Allocates from the class that received the message, so a subclass gets instances of itself.
    id font = send<id>(send<id>(cls, "alloc"), "init");
    auto* f = objc::storage<UIFont>(font);
    f->fontName = std::move(name);
    f->familyName = std::move(family);
    f->pointSize = size;
    f->bold = bold;
    // `alloc` left one reference owned here; autoreleasing it gives the caller a font it does not
    // have to release.
    return objc_autorelease(font);
}

id systemFontOfSize(id cls, SEL, double size) { return makeFont(cls, regularFace, systemFamily, size, false); }
id boldSystemFontOfSize(id cls, SEL, double size) { return makeFont(cls, boldFace, systemFamily, size, true); }
id italicSystemFontOfSize(id cls, SEL, double size) {
    return makeFont(cls, ".SFUI-RegularItalic", systemFamily, size, false);
}

// Weights at or above semibold (0.3 on the phone's scale) draw bold.
id systemFontOfSizeWeight(id cls, SEL, double size, double weight) {
    bool bold = weight >= 0.3;
    // Every weight maps to one of two faces: 0.23 gives the regular one, 0.3 and 0.4 both give the
    // semibold one.
    return makeFont(cls, bold ? boldFace : regularFace, systemFamily, size, bold);
}

id fontWithNameSize(id cls, SEL, id name, double size) {
    std::string text = ns::text(name);
    // Only an empty name gives nil; other names are accepted without checking that such a face
    // exists.
    if (text.empty()) return nil;
    // The search is case-sensitive, so "Bold" does not find "Semibold" and the latter needs its
    // own test.
    bool bold = text.find("Bold") != std::string::npos || text.find("Semibold") != std::string::npos;
    // The family is what precedes the first hyphen: "Courier-Bold" gives "Courier". Without a
    // hyphen `find` returns `npos`, and the whole name is the family.
    std::string family = text.substr(0, text.find('-'));
    return makeFont(cls, text, family, size, bold);
}

double systemFontSize(id, SEL) { return 17.0; }
double labelFontSize(id, SEL) { return 17.0; }

double pointSize(UIFont* self, SEL) { return self->pointSize; }
id fontName(UIFont* self, SEL) { return ns::string(self->fontName); }
id familyName(UIFont* self, SEL) { return ns::string(self->familyName); }
// The line height the phone uses for its system font, about 1.19 em.
double lineHeight(UIFont* self, SEL) { return self->pointSize * 1.193359375; }

id fontWithSize(UIFont* self, SEL, double size) {
    // Family and weight are carried over, not derived from the name again: ".SFUI-Regular" would
    // give the family ".SFUI" in place of the system family.
    return makeFont(objc::asId(object_getClass(self)), self->fontName, self->familyName, size, self->bold);
}

bool isFont(id object) { return object && send<bool>(object, "isKindOfClass:", objc_getClass("UIFont")); }

bool isEqual(UIFont* self, SEL, id other) {
    // Must come before the cast below, which presumes a font; nil is simply unequal.
    if (!isFont(other)) return false;
    auto* o = objc::storage<UIFont>(other);
    return o->fontName == self->fontName && o->pointSize == self->pointSize;
}

NSUInteger hash(UIFont* self, SEL) {
    // Built from the same two fields that `isEqual:` compares, so equal fonts hash alike. Hashing
    // a field that is not compared there would break lookups in hashed collections.
    return std::hash<std::string>{}(self->fontName) ^ std::hash<double>{}(self->pointSize);
}

// The caller of a copy method owns the result, hence the retain.
id copyWithZone(id self, SEL, void*) { return objc_retain(self); }

id description(UIFont* self, SEL) {
    return ns::format("<UICTFont: %p> font-family: \"%s\"; font-weight: %s; font-style: normal; font-size: %.2fpt",
                      static_cast<void*>(self), self->familyName.c_str(), self->bold ? "bold" : "normal",
                      self->pointSize);
}

}  // namespace

namespace uikit {

// Nil and objects that are not fonts count as not bold.
bool fontIsBold(id font) { return isFont(font) && objc::storage<UIFont>(font)->bold; }

id systemFont(double size, bool bold) {
    return send<id>(objc::cls("UIFont"), bold ? "boldSystemFontOfSize:" : "systemFontOfSize:", size);
}

}  // namespace uikit

namespace uikit::detail {
void registerFont() {
    objc::ClassBuilder<UIFont>("UIFont", "NSObject")
        .classMethod("systemFontOfSize:", systemFontOfSize)
        .classMethod("boldSystemFontOfSize:", boldSystemFontOfSize)
        .classMethod("italicSystemFontOfSize:", italicSystemFontOfSize)
        .classMethod("systemFontOfSize:weight:", systemFontOfSizeWeight)
        .classMethod("fontWithName:size:", fontWithNameSize)
        .classMethod("systemFontSize", systemFontSize)
        .classMethod("labelFontSize", labelFontSize)
        .method("pointSize", pointSize)
        .method("fontName", fontName)
        .method("familyName", familyName)
        .method("lineHeight", lineHeight)
        .method("fontWithSize:", fontWithSize)
        .method("isEqual:", isEqual)
        .method("hash", hash)
        .method("copyWithZone:", copyWithZone)
        .method("description", description)
        .registerClass();
}
}  // namespace uikit::detail
