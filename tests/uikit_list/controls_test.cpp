// Labels, image views, cells and controls: the flags a settings row turns
// on and off, and what a tap does to a control.
#include <string>
#include <vector>

#include "Foundation/NSCollections.h"
#include "Foundation/NSString.h"
#include "ListTestSupport.h"
#include "UIKit/TouchDriver.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIControl.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIWindow.h"
#include "objc/define.h"

using objc::send;

namespace {

// The class is looked up by name, so one helper makes every kind of view. The zero frame suits
// tests where geometry plays no part.
objc::Strong<> makeView(const char* cls, CGRect frame = CGRectZero) {
    return objc::adopt(send<id>(objc::alloc(cls), "initWithFrame:", frame));
}

// The storage of a small target object that writes down each action it receives, in order.
struct ControlObserver : NSObject {
    std::vector<std::string> events;
};
// The sender's class goes into the entry, so one observer can listen to several controls and still
// tell them apart, as in "changed UISwitch".
void valueChanged(ControlObserver* self, SEL, id sender) {
    self->events.push_back(std::string("changed ") + object_getClassName(sender));
}
// Registered under a selector without a colon, so it takes no sender.
void touchedUp(ControlObserver* self, SEL) { self->events.push_back("touched"); }
Class observerClass() {
    // The static runs the registration once; later calls return the same class instead of
    // registering the name again.
    static Class cls = objc::ClassBuilder<ControlObserver>("ListTestControlObserver", "NSObject")
                           .method("valueChanged:", valueChanged)
                           .method("touchedUp", touchedUp)
                           .registerClass();
    return cls;
}
objc::Strong<> makeObserver() { return objc::adopt(send<id>(objc::asId(observerClass()), "new")); }
// A reference into the observer's storage, valid only while the observer lives.
std::vector<std::string>& events(id observer) { return objc::storage<ControlObserver>(observer)->events; }

}  // namespace

TEST(UILabel, DefaultsAndTheFlagsASettingsRowSets) {
    expectNoLeaks([] {
        auto label = makeView("UILabel", CGRectMake(0, 0, 10, 10));
        id font = send<id>(label.get(), "font");
        EXPECT_EQ(send<double>(font, "pointSize"), 17.0);
        EXPECT_FALSE(uikit::fontIsBold(font));
        // Compared with isEqual:, so the label need not hold the very object that blackColor
        // returns here.
        EXPECT_TRUE(send<bool>(send<id>(label.get(), "textColor"), "isEqual:", send<id>(objc::cls("UIColor"), "blackColor")));
        EXPECT_EQ(send<id>(label.get(), "text"), nil);
        EXPECT_EQ(send<double>(label.get(), "alpha"), 1.0);
        EXPECT_TRUE(send<bool>(label.get(), "isEnabled"));
        EXPECT_FALSE(send<bool>(label.get(), "isUserInteractionEnabled"));  // touches fall through to the row

        send(label.get(), "setFont:", send<id>(objc::cls("UIFont"), "boldSystemFontOfSize:", 17.0));
        send(label.get(), "setText:", ns::string("Wendlow"));
        send(label.get(), "setTextAlignment:", NSInteger(1));
        send(label.get(), "setAdjustsFontSizeToFitWidth:", true);
        send(label.get(), "setMinimumScaleFactor:", 0.5);
        // Disabling the label must leave the text and the other settings as they were, which the
        // checks below confirm.
        send(label.get(), "setEnabled:", false);
        EXPECT_TRUE(uikit::fontIsBold(send<id>(label.get(), "font")));
        EXPECT_EQ(ns::text(send<id>(label.get(), "text")), "Wendlow");
        EXPECT_EQ(send<NSInteger>(label.get(), "textAlignment"), 1);
        EXPECT_TRUE(send<bool>(label.get(), "adjustsFontSizeToFitWidth"));
        EXPECT_EQ(send<double>(label.get(), "minimumScaleFactor"), 0.5);
        EXPECT_FALSE(send<bool>(label.get(), "isEnabled"));
        // Disabled text draws grey whatever its colour.
        EXPECT_TRUE(send<bool>(uikit::effectiveTextColor(label.get()), "isEqual:", send<id>(objc::cls("UIColor"), "grayColor")));
        // nil puts the defaults back.
        send(label.get(), "setFont:", static_cast<id>(nil));
        EXPECT_FALSE(uikit::fontIsBold(send<id>(label.get(), "font")));
    });
}

TEST(UIImageView, ImageModeAndAlpha) {
    expectNoLeaks([] {
        auto icon = makeView("UIImageView", CGRectMake(0, 0, 10, 10));
        EXPECT_EQ(send<id>(icon.get(), "image"), nil);  // a missing file leaves it empty
        send(icon.get(), "setContentMode:", NSInteger(1));
        send(icon.get(), "setAlpha:", 0.0);
        // Clearing an image that was never set must not disturb the mode and alpha set just
        // before.
        send(icon.get(), "setImage:", static_cast<id>(nil));
        EXPECT_EQ(send<NSInteger>(icon.get(), "contentMode"), 1);
        EXPECT_EQ(send<double>(icon.get(), "alpha"), 0.0);
        objc::Strong<> sized = objc::adopt(send<id>(objc::alloc("UIImageView"), "initWithImage:", static_cast<id>(nil)));
        // Without an image there is no size to take over, so the view is made all the same, with
        // an empty frame.
        EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(sized.get(), "frame"), CGRectZero));
    });
}

TEST(UITableViewCell, LabelsByStyle) {
    expectNoLeaks([] {
        // Among these styles only 0 goes without a detail label.
        struct Case {
            NSInteger style;
            bool hasDetail;
        } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}};
        for (const Case& c : cases) {
            SCOPED_TRACE("style " + std::to_string(c.style));
            objc::Strong<> cell = objc::adopt(send<id>(objc::alloc("UITableViewCell"), "initWithStyle:reuseIdentifier:",
                                                       c.style, ns::string("switch")));
            id title = send<id>(cell.get(), "textLabel");
            // Ends the body if there is no title, since the checks below send messages to it.
            ASSERT_NE(title, nil);
            EXPECT_EQ(send<id>(cell.get(), "textLabel"), title);  // made once
            EXPECT_EQ(send<id>(title, "superview"), cell.get());
            id detail = send<id>(cell.get(), "detailTextLabel");
            EXPECT_EQ(detail != nil, c.hasDetail);
            // The parent is checked only where the label exists; in style 0 the line above has
            // already confirmed nil.
            if (detail) {
                EXPECT_EQ(send<id>(detail, "superview"), cell.get());
            }
            EXPECT_EQ(ns::text(send<id>(cell.get(), "reuseIdentifier")), "switch");
            EXPECT_TRUE(send<bool>(cell.get(), "isUserInteractionEnabled"));
        }
    });
}

TEST(UIControl, EnabledFlagsOfEveryControl) {
    expectNoLeaks([] {
        // The subclasses have to treat the flag just as the base class does, so all of them run
        // through the same steps.
        for (const char* cls : {"UIControl", "UISwitch", "UISlider", "UISegmentedControl", "UITextField"}) {
            SCOPED_TRACE(cls);
            auto control = makeView(cls);
            EXPECT_TRUE(send<bool>(control.get(), "isEnabled"));
            send(control.get(), "setEnabled:", false);
            // Turned off through setEnabled: alone; the interaction flag checked next must not
            // follow it.
            EXPECT_FALSE(send<bool>(control.get(), "isEnabled"));
            EXPECT_TRUE(send<bool>(control.get(), "isUserInteractionEnabled"));  // a separate flag
        }
        // An editable row greys its field through alpha only.
        auto field = makeView("UITextField");
        send(field.get(), "setAlpha:", 0.4);
        // Alpha is kept apart from the enabled flag, so a faded field still counts as enabled.
        EXPECT_EQ(send<double>(field.get(), "alpha"), 0.4);
        EXPECT_TRUE(send<bool>(field.get(), "isEnabled"));
    });
}

TEST(UISwitch, TapTogglesAndReportsOnlyWhileEnabled) {
    expectNoLeaks([] {
        auto observer = makeObserver();
        objc::Strong<> window = objc::adopt(send<id>(objc::alloc("UIWindow"), "initWithFrame:", uikit::screenBounds()));
        auto cell = makeView("UITableViewCell", CGRectMake(0, 100, 375, 44));
        // The zero size is given on purpose: the switch replaces it with its own, as the next
        // check shows.
        auto toggle = makeView("UISwitch", CGRectMake(300, 6, 0, 0));
        EXPECT_EQ(send<CGRect>(toggle.get(), "frame").size.width, 51);  // a switch has its own size
        // As the accessory view, the switch is placed by the cell's layout. The layoutIfNeeded
        // below therefore has to run before the frame is read, or the tap could be aimed at an old
        // position.
        send(cell.get(), "setAccessoryView:", toggle.get());
        send(window.get(), "addSubview:", cell.get());
        send(cell.get(), "layoutIfNeeded");
        send(toggle.get(), "addTarget:action:forControlEvents:", observer.get(), objc::sel("valueChanged:"),
             uikit::kControlEventValueChanged);

        CGRect f = send<CGRect>(toggle.get(), "frame");
        // The middle of the switch, converted from its own coordinates to the window's; nil stands
        // for the window.
        CGPoint onSwitch = uikit::convertPoint(toggle.get(), CGPointMake(f.size.width / 2, f.size.height / 2), nil);
        // The tap is given to the window, not the switch, so hit testing through the cell has to
        // find the control.
        uikit::tap(window.get(), onSwitch, 1.0);
        EXPECT_TRUE(send<bool>(toggle.get(), "isOn"));
        EXPECT_EQ(events(observer.get()), (std::vector<std::string>{"changed UISwitch"}));

        send(toggle.get(), "setEnabled:", false);
        uikit::tap(window.get(), onSwitch, 2.0);
        // The direct route respects the flag too: it returns false and changes nothing.
        EXPECT_FALSE(uikit::toggleSwitch(toggle.get()));
        EXPECT_TRUE(send<bool>(toggle.get(), "isOn"));
        // Still only the event from the first tap.
        EXPECT_EQ(events(observer.get()).size(), 1u);

        // Setting the value in code reports nothing.
        send(toggle.get(), "setEnabled:", true);
        send(toggle.get(), "setOn:animated:", false, true);
        EXPECT_FALSE(send<bool>(toggle.get(), "isOn"));
        EXPECT_EQ(events(observer.get()).size(), 1u);
        // The code above turned the switch off, so this turns it on again, and being a user's
        // action it is reported.
        EXPECT_TRUE(uikit::toggleSwitch(toggle.get()));
        EXPECT_EQ(events(observer.get()).size(), 2u);
        send(cell.get(), "removeFromSuperview");
    });
}

TEST(UIControl, ValuesTargetsAndActions) {
    expectNoLeaks([] {
        auto observer = makeObserver();
        auto slider = makeView("UISlider");
        // The slider's numbers are floats, hence the f suffixes here and send<float> when reading
        // back.
        send(slider.get(), "setMinimumValue:", 0.0f);
        send(slider.get(), "setMaximumValue:", 3.0f);
        send(slider.get(), "addTarget:action:forControlEvents:", observer.get(), objc::sel("valueChanged:"),
             uikit::kControlEventValueChanged);
        // Above the maximum of 3, so 3 is stored. Being set in code, it also sends no action.
        send(slider.get(), "setValue:", 7.0f);
        EXPECT_EQ(send<float>(slider.get(), "value"), 3.0f);  // clamped
        // Acts as the user's drag and adds the first event, "changed UISlider".
        EXPECT_TRUE(uikit::slide(slider.get(), 1.0f));
        EXPECT_EQ(send<float>(slider.get(), "value"), 1.0f);

        objc::Strong<> segments = objc::adopt(send<id>(objc::alloc("UISegmentedControl"), "initWithItems:",
                                                       ns::array({ns::string("Light"), ns::string("Medium")})));
        // -1 means that no segment is selected, which is how the control starts out.
        EXPECT_EQ(send<NSInteger>(segments.get(), "selectedSegmentIndex"), -1);
        EXPECT_EQ(send<NSUInteger>(segments.get(), "numberOfSegments"), 2u);
        // Made from its items, it comes sized to fit them, as on the phone (a row shows it at that size).
        CGRect fitted = send<CGRect>(segments.get(), "frame");
        EXPECT_EQ(fitted.size.height, 32);
        // At least 44 for each of the two segments, so 88 or more; the exact width is left open.
        EXPECT_GE(fitted.size.width, 2 * 44);
        send(segments.get(), "addTarget:action:forControlEvents:", observer.get(), objc::sel("valueChanged:"),
             uikit::kControlEventValueChanged);
        EXPECT_TRUE(uikit::selectSegment(segments.get(), 1));
        EXPECT_EQ(send<NSInteger>(segments.get(), "selectedSegmentIndex"), 1);
        // Valid indexes are 0 and 1. Any selection is dropped for an index of 5, and no event is
        // sent.
        send(segments.get(), "setSelectedSegmentIndex:", NSInteger(5));
        EXPECT_EQ(send<NSInteger>(segments.get(), "selectedSegmentIndex"), -1);

        auto field = makeView("UITextField");
        send(field.get(), "setPlaceholder:", ns::string("Name"));
        // The action is the same valueChanged: but registered for another event, so typing is
        // logged as "changed UITextField".
        send(field.get(), "addTarget:action:forControlEvents:", observer.get(), objc::sel("valueChanged:"),
             uikit::kControlEventEditingChanged);
        EXPECT_TRUE(uikit::enterText(field.get(), "Notes"));
        EXPECT_EQ(ns::text(send<id>(field.get(), "text")), "Notes");
        EXPECT_EQ(ns::text(send<id>(field.get(), "placeholder")), "Name");
        // enterText has also finished editing by the time it returns.
        EXPECT_FALSE(send<bool>(field.get(), "isEditing"));

        // A plain control reports touch-up-inside to an action without arguments; removed targets hear nothing.
        auto control = makeView("UIControl");
        send(control.get(), "addTarget:action:forControlEvents:", observer.get(), objc::sel("touchedUp"),
             uikit::kControlEventTouchUpInside);
        // Sent straight to the control, which needs no window or touch for this.
        send(control.get(), "_handleTap");
        send(control.get(), "removeTarget:action:forControlEvents:", observer.get(), objc::sel("touchedUp"),
             uikit::kControlEventTouchUpInside);
        send(control.get(), "_handleTap");
        // The whole list is compared, in order, so it also proves the silent steps: setValue:,
        // setSelectedSegmentIndex: and the tap after the target was removed added nothing.
        EXPECT_EQ(events(observer.get()),
                  (std::vector<std::string>{"changed UISlider", "changed UISegmentedControl", "changed UITextField",
                                            "touched"}));
    });
}

TEST(UIControl, TargetsAreNotKeptAlive) {
    expectNoLeaks([] {
        auto toggle = makeView("UISwitch");
        // A bare id instead of a Strong, so the test can destroy the observer while the switch
        // still has it registered.
        id observer = send<id>(objc::asId(observerClass()), "new");
        send(toggle.get(), "addTarget:action:forControlEvents:", observer, objc::sel("valueChanged:"),
             uikit::kControlEventValueChanged);
        // The count is still the one from `new`, so registering took no reference.
        EXPECT_EQ(objc_retainCount(observer), 1u);
        // Drops the last reference, and the observer is gone from here on.
        objc_release(observer);
        EXPECT_TRUE(uikit::toggleSwitch(toggle.get()));  // nobody left to tell, and no crash
        // A dead target no longer appears among the targets.
        EXPECT_EQ(ns::count(send<id>(toggle.get(), "allTargets")), 0u);
    });
}
