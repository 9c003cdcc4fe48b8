// Feedback generators: an impact generator plays its style once per
// `impactOccurred`, recorded by the feedback recorder.
#include "AudioToolbox/FeedbackRecorder.h"
#include "CoreClasses.h"
#include "UIKit/UIFeedbackGenerator.h"
#include "objc/define.h"

namespace {

// Gives generators a prepared flag and impact generators a style, and turns each impact into one
// record that carries the style. Preparing is optional, as the impact methods do not look at the
// flag.
void prepare(UIFeedbackGenerator* self, SEL) { self->prepared = true; }

id initWithStyle(UIImpactFeedbackGenerator* self, SEL, NSInteger style) {
    id me = objc::send<id>(self, "init");
    // The style goes on the object that `init` returned, since an initializer may answer nil or
    // another object.
    if (me) static_cast<UIImpactFeedbackGenerator*>(me)->style = style;
    return me;
}
void impactOccurred(UIImpactFeedbackGenerator* self, SEL) { feedback::record(feedback::Kind::Impact, self->style); }
// The intensity is not recorded: 0.2 and 1.0 leave the same record.
void impactOccurredWithIntensity(UIImpactFeedbackGenerator* self, SEL, double) {
    feedback::record(feedback::Kind::Impact, self->style);
}

}  // namespace

namespace uikit::detail {
void registerFeedbackGenerators() {
    objc::ClassBuilder<UIFeedbackGenerator>("UIFeedbackGenerator", "NSObject")
        .method("prepare", prepare)
        .registerClass();
    // Comes after the base class, which it names as its superclass.
    objc::ClassBuilder<UIImpactFeedbackGenerator>("UIImpactFeedbackGenerator", "UIFeedbackGenerator")
        .method("initWithStyle:", initWithStyle)
        .method("impactOccurred", impactOccurred)
        .method("impactOccurredWithIntensity:", impactOccurredWithIntensity)
        .registerClass();
}
}  // namespace uikit::detail
