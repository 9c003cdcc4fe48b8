// UIDevice: the current device. Its private feedback support level decides
// how haptic taps are played (1: system sounds, 2: impact generators).
#include <cstdlib>
#include <optional>

#include "CoreClasses.h"
#include "Foundation/NSString.h"
#include "UIKit/UIDevice.h"
#include "objc/define.h"

namespace {

// Answers for one shared device object with fixed identity values and an adjustable feedback
// support level. The level is worked out anew on each read: an override set in code wins, then the
// environment variable, then 2. `registerDevice` has to run first, since `currentDevice` answers
// nil until it has made the object.
id gCurrent = nil;  // made at registration, lives for the process
// Empty means no override, which keeps a level of 0 distinct from an unset one.
std::optional<long> gSupportLevel;

id currentDevice(Class, SEL) { return gCurrent; }
// The qualifier picks the function in `uikit`; this method has the same name and would otherwise
// be found first.
NSInteger feedbackSupportLevel(UIDevice*, SEL) { return uikit::feedbackSupportLevel(); }
id systemName(UIDevice*, SEL) { return ns::string("iOS"); }
id systemVersion(UIDevice*, SEL) { return ns::string("16.5"); }
id name(UIDevice*, SEL) { return ns::string("iPhone"); }
id model(UIDevice*, SEL) { return ns::string("iPhone"); }
NSInteger userInterfaceIdiom(UIDevice*, SEL) { return 0; }  // phone

}  // namespace

namespace uikit {

void setFeedbackSupportLevel(long level) { gSupportLevel = level; }
void resetFeedbackSupportLevel() { gSupportLevel.reset(); }

long feedbackSupportLevel() {
    if (gSupportLevel) return *gSupportLevel;
    if (const char* text = std::getenv("WENDLOW_FEEDBACK_SUPPORT_LEVEL")) {
        char* end = nullptr;
        long value = std::strtol(text, &end, 10);
        // The whole text must be a number: "1" is taken, while "" and "1x" fall through to the
        // default.
        if (end != text && *end == '\0') return value;
    }
    return 2;
}

namespace detail {
void registerDevice() {
    Class cls = objc::ClassBuilder<UIDevice>("UIDevice", "NSObject")
                    .classMethod("currentDevice", currentDevice)
                    .method("_feedbackSupportLevel", ::feedbackSupportLevel)
                    .method("systemName", systemName)
                    .method("systemVersion", systemVersion)
                    .method("name", name)
                    .method("model", model)
                    .method("userInterfaceIdiom", userInterfaceIdiom)
                    .registerClass();
    gCurrent = objc::send<id>(objc::asId(cls), "new");
}
}  // namespace detail
}  // namespace uikit
