// UIScrollView: a view whose bounds origin is its content offset. Every
// change of the offset, however it is made (`setContentOffset:`,
// `setBounds:`, a drag), is reported to the delegate's `scrollViewDidScroll:`.
//
// Its own pan recognizer (`panGestureRecognizer`) scrolls it with the finger:
// it begins only for drags that are more vertical than horizontal, so a
// sideways swipe is left to the recognizers of the views around it (a back
// swipe across a list); when the finger lifts, the offset settles back into
// the scrollable range (there is no momentum).
#pragma once

#include "../../include/UIKit/UIScrollView.h"  // the phone's surface

#include "UIKit/StandInExport.h"
#include "UIKit/UIView.h"
#include "UIKit/WeakReference.h"

struct UIScrollView : UIView {
    CGSize contentSize{};
    UIEdgeInsets contentInset{};
    uikit::WeakReference delegate;
    NSInteger keyboardDismissMode = 0;  // 0 none, 1 on drag, 2 interactive
    bool scrollEnabled = true;
    bool dragging = false;
    bool bounces = true;
    bool alwaysBounceVertical = false;
    bool showsVerticalScrollIndicator = true;
    objc::Strong<> panGestureRecognizer;
    CGPoint dragStartOffset{};
    double dragStartTranslation = 0;
};

namespace uikit UIKIT_STANDIN_EXPORT {

// A finger drag that moves the content up by `dy` points (a negative `dy`
// pulls it down): the delegate hears scrollViewWillBeginDragging:, then
// scrollViewDidScroll: for the new offset, then
// scrollViewDidEndDragging:willDecelerate:. A keyboard dismiss mode other
// than none ends editing inside the scroll view when the drag starts. The
// offset is not limited, so a pull past the top stays where it was pulled
// until settleScrollView. Nothing happens while scrolling is disabled.
void scrollBy(id scrollView, double dy);

// Lets go: moves the offset back inside the scrollable range (from
// -contentInset.top to the end of the content), as the bounce does.
void settleScrollView(id scrollView);

}  // namespace uikit
