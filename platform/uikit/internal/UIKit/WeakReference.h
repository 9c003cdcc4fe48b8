// A zeroing weak reference for delegates, data sources, targets and the items
// of layout constraints: it does not keep its object alive, and reads nil once
// the object is gone.
//
// It works through an association: the referenced object holds a small
// sentinel, and the sentinel clears the reference when the object's
// associations are released at its dealloc. Not copyable or movable, since
// the sentinel points at it.
#pragma once

#include "UIKit/StandInExport.h"
#include "objc/runtime.h"

namespace uikit UIKIT_STANDIN_EXPORT {

namespace detail {
struct WeakSentinel;
}

class WeakReference {
public:
    WeakReference() = default;
    ~WeakReference() { reset(nil); }
    WeakReference(const WeakReference&) = delete;
    WeakReference& operator=(const WeakReference&) = delete;

    void reset(id object);
    id get() const { return object_; }
    operator id() const { return object_; }

private:
    friend struct detail::WeakSentinel;
    id object_ = nil;
    id sentinel_ = nil;  // owned by object_ through the association
};

}  // namespace uikit
