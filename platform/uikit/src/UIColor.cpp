// UIColor. Named colours are made afresh at every call (autoreleased), so a
// leak check around drawing code sees only the objects that code keeps.
#include "UIKit/UIColor.h"

#include <cmath>
#include <functional>
#include <iterator>
#include <utility>

#include "Foundation/NSString.h"
#include "ListClasses.h"
#include "objc/define.h"

namespace {

using objc::send;

// Represents a colour as RGB components, a white level or a pattern image, with an alpha beside
// it. The space field says which of these fields count, and reading, comparing, hashing and
// describing all switch on it. Class methods build an object through makeColor and return it
// autoreleased; the named colours are thin wrappers over the same functions. Code elsewhere in the
// toolkit can use the helpers in the uikit namespace, which reach the class by message.
UIColor* makeColor(id cls) { return objc::storage<UIColor>(send<id>(send<id>(cls, "alloc"), "init")); }

// Components are stored as given, without clamping to 0 to 1. The Display P3 selector is
// registered to this function too, so its numbers are kept unconverted in the same RGB space.
id colorWithRGBA(id cls, SEL, double red, double green, double blue, double alpha) {
    UIColor* c = makeColor(cls);
    c->space = UIColor::Space::RGB;
    c->red = red;
    c->green = green;
    c->blue = blue;
    c->alpha = alpha;
    return objc_autorelease(c);
}

id colorWithWhite(id cls, SEL, double white, double alpha) {
    UIColor* c = makeColor(cls);
    c->space = UIColor::Space::White;
    c->white = white;
    c->alpha = alpha;
    return objc_autorelease(c);
}

// Sets no alpha, so the colour keeps the one a new object starts with. A pattern has no
// components, and getRGBA and getWhite both answer false for it.
id colorWithPatternImage(id cls, SEL, id image) {
    UIColor* c = makeColor(cls);
    c->space = UIColor::Space::Pattern;
    c->patternImage.reset(image);
    return objc_autorelease(c);
}

// The caller already owns the object from alloc, so it is returned without the autorelease that
// the class methods need.
id initWithRGBA(UIColor* self, SEL, double red, double green, double blue, double alpha) {
    self->space = UIColor::Space::RGB;
    self->red = red;
    self->green = green;
    self->blue = blue;
    self->alpha = alpha;
    return self;
}

id initWithWhite(UIColor* self, SEL, double white, double alpha) {
    self->space = UIColor::Space::White;
    self->white = white;
    self->alpha = alpha;
    return self;
}

// The level is a whole number because it is a template argument: 4 gives 4 / 8.0 = 0.5 for grey
// and 8 gives 1.0 for white. Zero for both makes clear, which is black with no opacity.
template <int W8, int A>  // white and alpha in 1/8 steps, to keep the table below readable
id namedWhite(id cls, SEL) {
    return colorWithWhite(cls, nullptr, W8 / 8.0, A);
}

struct NamedRGB {
    const char* selector;
    double red, green, blue;
};

// The system's named colours in their light appearance.
constexpr NamedRGB namedRGB[] = {
    {"redColor", 1, 0, 0},
    {"greenColor", 0, 1, 0},
    {"blueColor", 0, 0, 1},
    {"cyanColor", 0, 1, 1},
    {"yellowColor", 1, 1, 0},
    {"magentaColor", 1, 0, 1},
    {"orangeColor", 1, 0.5, 0},
    {"purpleColor", 0.5, 0, 0.5},
    {"brownColor", 0.6, 0.4, 0.2},
    {"systemBlueColor", 0, 122 / 255.0, 1},
    {"systemRedColor", 1, 59 / 255.0, 48 / 255.0},
    {"systemGreenColor", 52 / 255.0, 199 / 255.0, 89 / 255.0},
    {"systemOrangeColor", 1, 149 / 255.0, 0},
    {"systemGrayColor", 142 / 255.0, 142 / 255.0, 147 / 255.0},
    {"systemGroupedBackgroundColor", 242 / 255.0, 242 / 255.0, 247 / 255.0},
    {"separatorColor", 60 / 255.0, 60 / 255.0, 67 / 255.0},
};

// A class method receives no row number, so each table row gets its own instance of this function
// with the index built in. Row 9, systemBlueColor, gives red 0, green 122 / 255 (about 0.478) and
// blue 1.
template <std::size_t I>
id namedRGBColor(id cls, SEL) {
    const NamedRGB& n = namedRGB[I];
    return colorWithRGBA(cls, nullptr, n.red, n.green, n.blue, 1.0);
}

// A white colour reports its level for all three components, so white 0.5 reads as 0.5, 0.5, 0.5.
// For a pattern it returns false before writing anything, leaving the caller's values as they
// were. Null pointers are allowed for components the caller does not need.
bool getRGBA(UIColor* self, SEL, double* red, double* green, double* blue, double* alpha) {
    double r, g, b;
    switch (self->space) {
        case UIColor::Space::RGB: r = self->red, g = self->green, b = self->blue; break;
        case UIColor::Space::White: r = g = b = self->white; break;
        default: return false;
    }
    if (red) *red = r;
    if (green) *green = g;
    if (blue) *blue = b;
    if (alpha) *alpha = self->alpha;
    return true;
}

// Stricter than getRGBA: an RGB colour is refused even when its three components are equal.
bool getWhite(UIColor* self, SEL, double* white, double* alpha) {
    if (self->space != UIColor::Space::White) return false;
    if (white) *white = self->white;
    if (alpha) *alpha = self->alpha;
    return true;
}

double alphaComponent(UIColor* self, SEL) { return self->alpha; }

// Copies the fields of every space, so the space need not be examined, and leaves the receiver
// unchanged. The new object is made from the receiver's own class, which keeps a subclass intact;
// a pattern shares its image with the original.
id colorWithAlphaComponent(UIColor* self, SEL, double alpha) {
    id copy = send<id>(send<id>(objc::asId(object_getClass(self)), "alloc"), "init");
    auto* c = objc::storage<UIColor>(copy);
    c->space = self->space;
    c->red = self->red;
    c->green = self->green;
    c->blue = self->blue;
    c->white = self->white;
    c->patternImage = self->patternImage;
    c->alpha = alpha;
    return objc_autorelease(copy);
}

bool isColor(id object) { return object && send<bool>(object, "isKindOfClass:", objc_getClass("UIColor")); }

// Colours in different spaces are never equal, even if they look the same: white 1 differs from
// RGB 1, 1, 1. Numbers must match exactly, and patterns must hold the very same image object.
bool isEqual(UIColor* self, SEL, id other) {
    if (other == self) return true;
    if (!isColor(other)) return false;
    auto* o = objc::storage<UIColor>(other);
    if (o->space != self->space || o->alpha != self->alpha) return false;
    switch (self->space) {
        case UIColor::Space::RGB: return o->red == self->red && o->green == self->green && o->blue == self->blue;
        case UIColor::Space::White: return o->white == self->white;
        default: return o->patternImage.get() == self->patternImage.get();
    }
}

// Uses only fields that isEqual compares, so equal colours get equal hashes; a field added to one
// must be considered in the other. The different multipliers keep swapped components apart:
// without them, 1, 0, 0 and 0, 1, 0 would combine to the same value.
NSUInteger hash(UIColor* self, SEL) {
    std::hash<double> h;
    std::size_t value = h(self->alpha);
    switch (self->space) {
        case UIColor::Space::RGB: value ^= h(self->red) * 3 ^ h(self->green) * 5 ^ h(self->blue) * 7; break;
        case UIColor::Space::White: value ^= h(self->white) * 11; break;
        default: value ^= reinterpret_cast<std::size_t>(self->patternImage.get());
    }
    return value;
}

// No setters are registered, so a copy can be the same object. The retain gives the caller the
// ownership that a copy promises.
id copyWithZone(id self, SEL, void*) { return objc_retain(self); }

id description(UIColor* self, SEL) {
    switch (self->space) {
        case UIColor::Space::RGB:
            return ns::format("UIExtendedSRGBColorSpace %g %g %g %g", self->red, self->green, self->blue, self->alpha);
        case UIColor::Space::White: return ns::format("UIExtendedGrayColorSpace %g %g", self->white, self->alpha);
        default: return ns::format("<UIDynamicPatternColor: %p; image = %@>", static_cast<void*>(self),
                                   self->patternImage.get());
    }
}

// Expands to one classMethod call per table row, pairing the row's selector with the function
// instance for the same index. The builder comes by reference because the methods must land on the
// one that is registered afterwards.
template <std::size_t... I>
void addNamedRGB(objc::ClassBuilder<UIColor>& builder, std::index_sequence<I...>) {
    (builder.classMethod(namedRGB[I].selector, namedRGBColor<I>), ...);
}

}  // namespace

namespace uikit {

// Answers false for a pattern colour and then leaves out untouched, so check the result before
// using the components. out itself must not be null.
bool colorComponents(id color, RGBA* out) {
    return send<bool>(color, "getRed:green:blue:alpha:", &out->red, &out->green, &out->blue, &out->alpha);
}

// The result is autoreleased, so a caller that keeps it beyond the current pool has to retain it.
id rgbColor(double red, double green, double blue, double alpha) {
    return send<id>(objc::cls("UIColor"), "colorWithRed:green:blue:alpha:", red, green, blue, alpha);
}

id whiteColor(double white, double alpha) {
    return send<id>(objc::cls("UIColor"), "colorWithWhite:alpha:", white, alpha);
}

}  // namespace uikit

namespace uikit::detail {
void registerColor() {
    objc::ClassBuilder<UIColor> builder("UIColor", "NSObject");
    builder.classMethod("colorWithRed:green:blue:alpha:", colorWithRGBA)
        .classMethod("colorWithDisplayP3Red:green:blue:alpha:", colorWithRGBA)
        .classMethod("colorWithWhite:alpha:", colorWithWhite)
        .classMethod("colorWithPatternImage:", colorWithPatternImage)
        .classMethod("whiteColor", namedWhite<8, 1>)
        .classMethod("blackColor", namedWhite<0, 1>)
        .classMethod("clearColor", namedWhite<0, 0>)
        .classMethod("grayColor", namedWhite<4, 1>)
        .classMethod("labelColor", namedWhite<0, 1>)
        .classMethod("systemBackgroundColor", namedWhite<8, 1>)
        .method("initWithRed:green:blue:alpha:", initWithRGBA)
        .method("initWithWhite:alpha:", initWithWhite)
        .method("getRed:green:blue:alpha:", getRGBA)
        .method("getWhite:alpha:", getWhite)
        .method("alphaComponent", alphaComponent)
        .method("colorWithAlphaComponent:", colorWithAlphaComponent)
        .method("isEqual:", isEqual)
        .method("hash", hash)
        .method("copyWithZone:", copyWithZone)
        .method("description", description);
    // Darker and lighter greys are thirds, which the eighths above cannot spell.
    builder.classMethod("darkGrayColor", +[](id cls, SEL) { return colorWithWhite(cls, nullptr, 1.0 / 3.0, 1.0); })
        .classMethod("lightGrayColor", +[](id cls, SEL) { return colorWithWhite(cls, nullptr, 2.0 / 3.0, 1.0); });
    // The count comes from the table itself, so a new row there is registered without a change
    // here. This has to run before registerClass, as do the additions above.
    addNamedRGB(builder, std::make_index_sequence<std::size(namedRGB)>{});
    builder.registerClass();
}
}  // namespace uikit::detail
