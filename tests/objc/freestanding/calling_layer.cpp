// Compiled, never run: every part of the public calling layer, built as a
// tweak for the phone is built (no C++ library, no exceptions, no RTTI, no
// thread-safe statics). Any C++ library header, exception or stand-in-only
// declaration that slips into the public headers fails this build.
#include "objc/block.h"
#include "objc/message.h"
#include "objc/runtime.h"

struct FSPoint {
    double x, y;
};
struct FSRect {
    FSPoint origin, size;
};
template <>
struct objc::TypeEncoding<FSPoint> {
    static constexpr FixedString value{"{FSPoint=dd}"};
};
template <>
struct objc::TypeEncoding<FSRect> {
    static constexpr FixedString value{"{FSRect={FSPoint=dd}{FSPoint=dd}}"};
};

namespace {
enum class Mode : NSInteger { off, on };

FSRect frameOf(id, SEL) { return {}; }
void setMode(id, SEL, Mode) {}
}  // namespace

id everything(id object, Class defining) {
    objc::AutoreleasePool pool;
    objc::Strong<> kept = objc::retain(object);
    objc::Strong<> made = objc::adopt(objc::alloc("NSObject"));
    objc::addMethod(object_getClass(object), "frameOf", frameOf);
    objc::addMethod(object_getClass(object), "setMode:", setMode);
    FSPoint point = objc::send<FSPoint>(object, OBJC_SEL("center"));
    FSRect frame = objc::send<FSRect>(object, "frameOf");
    objc::send(object, "setMode:", Mode::on);
    objc::send(object, "moveTo:by:", point, 1.0, NSInteger(2), kept, nullptr);
    FSRect inherited = objc::sendSuper<FSRect>(object, defining, "frameOf");
    objc::sendSuper(object, defining, OBJC_SEL("layoutSubviews"));
    (void)objc::callImp<id>(class_getMethodImplementation(defining, OBJC_SEL("self")), object, OBJC_SEL("self"));
    id block = objc::makeBlock([kept, frame, inherited](bool animated) { return animated ? frame.size.x : inherited.origin.y; });
    double width = objc::invokeBlock<double>(block, true);
    objc_release(block);
    if (!objc::respondsTo(object, "title") || width < 0) return nil;
    return objc::send<id>(OBJC_CLASS("NSString"), "stringWithString:", OBJC_STR("title"));
}
