// UIImageView.
#include "UIKit/UIImageView.h"

#include "Foundation/NSString.h"
#include "ListClasses.h"
#include "objc/define.h"

namespace {

using objc::send;

// Sized to the image, as on the phone.
id initWithImage(UIImageView* self, SEL, id image) {
    // The size is in points: a 2x image of 80 by 40 pixels gives a frame of 40 by 20. Without an
    // image the view starts with an empty frame.
    CGSize size = image ? send<CGSize>(image, "size") : CGSizeZero;
    // Goes through `initWithFrame:` so that the usual setup of a view runs before the image is
    // stored.
    id view = send<id>(self, "initWithFrame:", CGRectMake(0, 0, size.width, size.height));
    if (view) objc::storage<UIImageView>(view)->image.reset(image);
    return view;
}

id image(UIImageView* self, SEL) { return self->image.get(); }
// Only the image changes; the frame keeps its size, unlike in `initWithImage:`.
void setImage(UIImageView* self, SEL, id image) { self->image.reset(image); }
NSInteger contentMode(UIImageView* self, SEL) { return self->contentMode; }
void setContentMode(UIImageView* self, SEL, NSInteger mode) { self->contentMode = mode; }
CGSize intrinsicContentSize(UIImageView* self, SEL) {
    // In UIKit, -1 means no intrinsic size in that direction, which differs from a size of 0.
    return self->image ? send<CGSize>(self->image.get(), "size") : CGSizeMake(-1, -1);
}

id description(UIImageView* self, SEL) {
    // `%@` prints the image through its own description.
    return ns::format("<UIImageView: %p; frame = (%g %g; %g %g); alpha = %g; image = %@>", static_cast<void*>(self),
                      self->frame.origin.x, self->frame.origin.y, self->frame.size.width, self->frame.size.height,
                      self->alpha, self->image.get());
}

}  // namespace

namespace uikit::detail {
void registerImageView() {
    objc::ClassBuilder<UIImageView>("UIImageView", "UIView")
        .method("initWithImage:", initWithImage)
        .method("image", image)
        .method("setImage:", setImage)
        .method("contentMode", contentMode)
        .method("setContentMode:", setContentMode)
        .method("intrinsicContentSize", intrinsicContentSize)
        .method("description", description)
        .registerClass();
}
}  // namespace uikit::detail
