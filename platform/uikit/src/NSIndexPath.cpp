// NSIndexPath: section and row of a table, compared by value.
#include "UIKit/NSIndexPath.h"

#include "Foundation/NSString.h"
#include "ListClasses.h"
#include "objc/define.h"

namespace {

using objc::send;

// Row comes before section, as in the selector. Alloc and init go to the receiving class, so a
// subclass makes its own kind. The reference from alloc is autoreleased, so a caller that keeps
// the path must retain it.
id indexPathForRow(id cls, SEL, NSInteger row, NSInteger section) {
    id path = send<id>(send<id>(cls, OBJC_SEL("alloc")), OBJC_SEL("init"));
    auto* s = objc::storage<NSIndexPath>(path);
    s->row = row;
    s->section = section;
    return objc_autorelease(path);
}

NSInteger row(NSIndexPath* self, SEL) { return self->row; }
NSInteger section(NSIndexPath* self, SEL) { return self->section; }
NSUInteger length(NSIndexPath*, SEL) { return 2; }
// Section comes first, then row: section 2, row 5 answers 2 at position 0, 5 at position 1 and
// NSNotFound from position 2 on.
NSUInteger indexAtPosition(NSIndexPath* self, SEL, NSUInteger position) {
    if (position == 0) return static_cast<NSUInteger>(self->section);
    if (position == 1) return static_cast<NSUInteger>(self->row);
    return static_cast<NSUInteger>(NSNotFound);
}

// Guards the storage casts in isEqual and compare, which would otherwise read a foreign object's
// memory as a path. Nil answers false.
bool isIndexPath(id object) {
    return object && send<bool>(object, OBJC_SEL("isKindOfClass:"), reinterpret_cast<Class>(OBJC_CLASS("NSIndexPath")));
}

bool isEqual(NSIndexPath* self, SEL, id other) {
    if (!isIndexPath(other)) return false;
    auto* o = objc::storage<NSIndexPath>(other);
    return o->section == self->section && o->row == self->row;
}

// Uses the same two fields as isEqual, so equal paths hash alike. The product comes before the
// xor: section 1, row 2 gives 1000003 ^ 2 = 1000001.
NSUInteger hash(NSIndexPath* self, SEL) {
    return static_cast<NSUInteger>(self->section) * 1000003u ^ static_cast<NSUInteger>(self->row);
}

// NSOrderedAscending (-1), NSOrderedSame (0), NSOrderedDescending (1).
NSInteger compare(NSIndexPath* self, SEL, id other) {
    if (!isIndexPath(other)) return 1;
    auto* o = objc::storage<NSIndexPath>(other);
    // Row only breaks ties within a section, so section 0, row 9 sorts before section 1, row 0.
    if (self->section != o->section) return self->section < o->section ? -1 : 1;
    if (self->row != o->row) return self->row < o->row ? -1 : 1;
    return 0;
}

// Index paths are immutable: a copy is the same object.
id copyWithZone(id self, SEL, void*) { return objc_retain(self); }

id description(NSIndexPath* self, SEL) {
    return ns::format("<NSIndexPath: %p> {length = 2, path = %ld - %ld}", static_cast<void*>(self), self->section,
                      self->row);
}

}  // namespace

namespace uikit {
id indexPath(NSInteger row, NSInteger section) {
    return send<id>(OBJC_CLASS("NSIndexPath"), OBJC_SEL("indexPathForRow:inSection:"), row, section);
}
}  // namespace uikit

namespace uikit::detail {
void registerIndexPath() {
    // The item selectors share the row functions, so both spellings read and write one field.
    objc::ClassBuilder<NSIndexPath>("NSIndexPath", "NSObject")
        .classMethod("indexPathForRow:inSection:", indexPathForRow)
        .classMethod("indexPathForItem:inSection:", indexPathForRow)
        .method("row", row)
        .method("item", row)
        .method("section", section)
        .method("length", length)
        .method("indexAtPosition:", indexAtPosition)
        .method("isEqual:", isEqual)
        .method("hash", hash)
        .method("compare:", compare)
        .method("copyWithZone:", copyWithZone)
        .method("description", description)
        .registerClass();
}
}  // namespace uikit::detail
