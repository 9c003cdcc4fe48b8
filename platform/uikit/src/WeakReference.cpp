// The sentinel class behind WeakReference.
#include "UIKit/WeakReference.h"

#include "ListClasses.h"

#include "objc/define.h"

namespace uikit::detail {

// Empties a WeakReference when its object dies. The object carries a sentinel as an associated
// object, keyed by the address of the reference, and the sentinel's destructor clears the
// reference. The reference must therefore stay at one address while set.
struct WeakSentinel : NSObject {
    WeakReference* reference = nullptr;
    ~WeakSentinel() {
        if (reference) {
            reference->object_ = nil;
            reference->sentinel_ = nil;
        }
    }
};

}  // namespace uikit::detail

namespace uikit {

void WeakReference::reset(id object) {
    if (object == object_) return;
    if (object_) {
        // Unhooked first, so the sentinel's destructor does not write to this reference when the
        // association is removed.
        objc::storage<detail::WeakSentinel>(sentinel_)->reference = nullptr;
        objc_setAssociatedObject(object_, this, nil, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
        object_ = nil;
        sentinel_ = nil;
    }
    if (!object) return;
    id sentinel = objc::send<id>(objc::cls("_UIWeakReferenceSentinel"), "new");
    objc::storage<detail::WeakSentinel>(sentinel)->reference = this;
    objc_setAssociatedObject(object, this, sentinel, OBJC_ASSOCIATION_RETAIN_NONATOMIC);
    objc_release(sentinel);
    object_ = object;
    sentinel_ = sentinel;
}

}  // namespace uikit

namespace uikit::detail {

void registerWeakSentinel() {
    objc::ClassBuilder<WeakSentinel>("_UIWeakReferenceSentinel", "NSObject").registerClass();
}

}  // namespace uikit::detail
