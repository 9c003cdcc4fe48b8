// The shared application, windows, the device and its feedback support
// level, and the impact generator.
#include "AudioToolbox/FeedbackRecorder.h"
#include "Foundation/NSNumber.h"
#include "UIKitTestSupport.h"

using namespace uikit_test;
using objc::send;

namespace {

class ApplicationTest : public testing::Test {
protected:
    void SetUp() override { resetState(); }
    void TearDown() override {
        // The support level and the layout direction are process-wide, so a test that ends early
        // on a failed assertion must not pass its values on to the next.
        uikit::resetFeedbackSupportLevel();
        uikit::setLayoutDirection(0);
    }
};

TEST_F(ApplicationTest, SharedApplicationKnowsItsWindowsAndDirection) {
    objc::AutoreleasePool pool;
    id app = send<id>(objc::cls("UIApplication"), "sharedApplication");
    ASSERT_NE(app, nil);
    // Asking twice must give the same object, not an equal one.
    EXPECT_EQ(send<id>(objc::cls("UIApplication"), "sharedApplication"), app);
    EXPECT_EQ(send<NSInteger>(app, "userInterfaceLayoutDirection"), 0);
    // The same object is asked again, so the direction has to be read at each call and not kept
    // from the first.
    uikit::setLayoutDirection(1);
    EXPECT_EQ(send<NSInteger>(app, "userInterfaceLayoutDirection"), 1);

    // The window must be gone by the end of the body, which the two checks after it rely on. A
    // list of windows that retained its entries would fail here as a leak.
    expectNoLeaks([app] {
        auto window = objc::adopt(send<id>(objc::cls("UIWindow"), "new"));
        // No frame was given, so a new window has to take the size of the screen.
        EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(window, "frame"), uikit::screenBounds()));
        // The window is listed before it is shown; becoming key is a separate step.
        EXPECT_TRUE(send<bool>(send<id>(app, "windows"), "containsObject:", window.get()));
        send(window, "makeKeyAndVisible");
        EXPECT_EQ(send<id>(app, "keyWindow"), window.get());
        EXPECT_TRUE(send<bool>(window, "isKeyWindow"));
    });
    EXPECT_EQ(send<id>(app, "keyWindow"), nil) << "a window that is gone is no key window";
    EXPECT_EQ(ns::count(send<id>(app, "windows")), 0u);
}

TEST_F(ApplicationTest, RootViewControllerFillsTheWindow) {
    expectNoLeaks([] {
        auto a = objc::adopt(makeController("A"));
        auto window = showInWindow(a);
        id view = send<id>(a, "view");
        EXPECT_EQ(send<id>(view, "superview"), window.get());
        EXPECT_TRUE(uikit::isOnScreen(a));
        auto b = objc::adopt(makeController("B"));
        // Replacing the root takes A's view out of the window and sends A one disappearance. A
        // itself is still held by the test, so its view can be asked afterwards.
        send(window, "setRootViewController:", b.get());
        EXPECT_EQ(send<id>(view, "superview"), nil);
        EXPECT_FALSE(uikit::isOnScreen(a));
        EXPECT_EQ(countEvents("A viewDidDisappear:"), 1);
        send(window, "setRootViewController:", nil);
    });
}

TEST_F(ApplicationTest, FeedbackSupportLevelThroughKeyValueCoding) {
    objc::AutoreleasePool outer;
    id device = send<id>(objc::cls("UIDevice"), "currentDevice");
    EXPECT_EQ(ns::text(send<id>(device, "systemVersion")).empty(), false);
    for (long level : {0L, 1L, 2L, 3L}) {
        uikit::setFeedbackSupportLevel(level);
        // The boxed number of each round is released before the next level is set.
        objc::AutoreleasePool pool;
        // Key-value coding must find a key with a leading underscore and box the integer, which is
        // why the value is unpacked with integerValue.
        id value = send<id>(device, "valueForKey:", ns::string("_feedbackSupportLevel"));
        EXPECT_EQ(send<NSInteger>(value, "integerValue"), level);
    }
    // Drops the level set in the loop, so that the environment variable decides from here on.
    uikit::resetFeedbackSupportLevel();
    setenv("WENDLOW_FEEDBACK_SUPPORT_LEVEL", "1", 1);
    EXPECT_EQ(send<NSInteger>(device, "_feedbackSupportLevel"), 1);
    // No reset stands between the changes, so the variable has to be read again at each call: 1,
    // then 2 for text that is no number, then 2 once it is unset.
    setenv("WENDLOW_FEEDBACK_SUPPORT_LEVEL", "not a number", 1);
    EXPECT_EQ(send<NSInteger>(device, "_feedbackSupportLevel"), 2) << "unreadable: the default";
    unsetenv("WENDLOW_FEEDBACK_SUPPORT_LEVEL");
    EXPECT_EQ(send<NSInteger>(device, "_feedbackSupportLevel"), 2);
}

TEST_F(ApplicationTest, ImpactGeneratorRecordsOneTapPerImpact) {
    feedback::record(feedback::Kind::Sound, 0);  // the main bundle is made once, on first use
    feedback::clear();
    expectNoLeaks([] {
        for (NSInteger style : {0L, 1L, 2L}) {
            id generator = send<id>(send<id>(objc::cls("UIImpactFeedbackGenerator"), "alloc"), "initWithStyle:", style);
            send(generator, "prepare");
            send(generator, "impactOccurred");
            // alloc gave the test a reference that no Strong took over, so it is released by hand;
            // without this each round would leak a generator.
            objc_release(generator);
        }
    });
    auto played = feedback::recorded();
    // An assertion that ends the test, since the loop below indexes three entries. prepare must
    // add none of its own, or there would be six.
    ASSERT_EQ(played.size(), 3u);
    for (long style = 0; style < 3; ++style) {
        EXPECT_EQ(played[style].kind, feedback::Kind::Impact);
        // The styles were played as 0, 1, 2, so the index serves as the expected value and checks
        // the order as well.
        EXPECT_EQ(played[style].value, style);
        EXPECT_FALSE(played[style].process.empty());
    }
}

}  // namespace
