// The Wendlow pane: its rows, the Respring button, the strength row that
// follows the haptic and master switches, header heights, the respring
// command, the title cross-fade and the stretching header image.
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "PaneFixture.h"

namespace prefs_test {
namespace {

// Base of the tests in this file. SetUp runs before each body, so a test starts with an empty
// domain and no recorded animations, and whatever it stores has to be written after that. The
// first SetUp in the process also installs and loads the bundle, which has to happen before
// newPane() can find WLPrefsListController.
class Pane : public ::testing::Test {
protected:
    void SetUp() override {
        InstalledBundle::get().resetDomain();
        uikit::clearRecordedAnimations();
    }
    // Writes straight to the domain, past the pane's own setPreferenceValue:specifier:. A test
    // uses it to put a value in place that the pane has not been told about.
    void store(const char* k, id value) { ns::PreferenceDomain::named(kDomain).setObject(k, value); }
    id rightItem(id pane) { return send<id>(send<id>(pane, "navigationItem"), "rightBarButtonItem"); }
    id row(id pane, const char* rowKey) { return send<id>(pane, "getSpecifierWithKey:", key(rowKey)); }
    // Every row as its cell shows it: the list is scrolled, as a finger
    // would, to bring the rows below the screen into view, then back.
    std::vector<preferences::RowState> everyRow(id pane) {
        // The first reading fixes the number and order of the rows; later readings only fill in
        // entries by index. The table needs a height above zero, or the loop below would not
        // advance, so callers put the pane in a SettingsScreen first.
        std::vector<preferences::RowState> rows = preferences::rows(pane);
        id table = send<id>(pane, "table");
        CGPoint offset = send<CGPoint>(table, "contentOffset");
        double height = send<CGRect>(table, "bounds").size.height;
        // Each step is half a screen, so neighbouring views overlap and a row cut off at one edge
        // comes fully into view in a later step. With a height of 800, a content height of 1500
        // and a start at -64, the stops are 336, 736 and 1136.
        for (double y = offset.y + height / 2; y < send<CGSize>(table, "contentSize").height; y += height / 2) {
            send(table, "setContentOffset:", CGPointMake(offset.x, y));
            auto seen = preferences::rows(pane);
            for (std::size_t i = 0; i < rows.size() && i < seen.size(); ++i) {
                // A row is taken over once, the first time it is on screen. After that its
                // recorded state stays, even when later stops show it again.
                if (!rows[i].onScreen && seen[i].onScreen) rows[i] = seen[i];
            }
        }
        // The old offset is put back so that the caller finds the same rows on screen as before
        // the call.
        send(table, "setContentOffset:", offset);
        return rows;
    }

    // As a member of the fixture, the pool outlives the test body and its locals. Autoreleased
    // objects that a test holds as plain id, such as rows and cells, therefore stay valid until
    // the test is over.
    objc::AutoreleasePool pool;
};

TEST_F(Pane, ClassesKeepTheirPropertiesInUnderscoredInstanceVariables) {
    Class pane = objc_getClass("WLPrefsListController");
    Class base = objc_getClass("zWLBasePreferences");
    ASSERT_TRUE(pane && base);
    EXPECT_EQ(class_getSuperclass(pane), base);
    EXPECT_EQ(class_getSuperclass(base), objc_getClass("HBRootListController"));
    EXPECT_EQ(class_getSuperclass(objc_getClass("HBRootListController")), objc_getClass("PSListController"));
    // Attribute strings as the Objective-C runtime reports them: T gives the type, & means the
    // value is retained, N means nonatomic and V names the instance variable behind the property.
    // The comparison below is on the whole string, so a changed type, ownership or variable name
    // fails the test.
    const std::pair<Class, const char*> properties[] = {
        {base, "T@\"HBPreferences\",&,N,V_preferences"},   {base, "T@\"NSMutableArray\",&,N,V_disabledSpecifiers"},
        {base, "T@\"NSString\",&,N,V_masterSwitchKey"},    {base, "T@\"UILabel\",&,N,V_titleLabel"},
        {pane, "T@\"UIImageView\",&,N,V_iconView"},        {pane, "T@\"UIBarButtonItem\",&,N,V_respringButton"},
        {pane, "T@\"UIView\",&,N,V_headerView"},           {pane, "T@\"UIImageView\",&,N,V_headerImageView"},
    };
    auto controller = newPane();
    for (auto [cls, attributes] : properties) {
        // Takes what follows the last ",V": the titleLabel entry gives "_titleLabel". Dropping the
        // first character then gives "titleLabel", which serves both as the property's name and as
        // the getter sent below.
        std::string ivarName = std::string(attributes).substr(std::string(attributes).rfind(",V") + 2);
        std::string name = ivarName.substr(1);
        objc_property_t property = class_getProperty(cls, name.c_str());
        ASSERT_TRUE(property) << name;
        EXPECT_STREQ(property_getAttributes(property), attributes);
        Ivar ivar = class_getInstanceVariable(cls, ivarName.c_str());
        ASSERT_TRUE(ivar) << ivarName;
        // The getter reads the instance variable.
        EXPECT_EQ(object_getIvar(controller, ivar), send<id>(controller, name.c_str())) << name;
    }
    // class_getInstanceVariable searches the superclasses too, so this holds whether the pane
    // declares _specifiers itself or inherits it.
    EXPECT_TRUE(class_getInstanceVariable(pane, "_specifiers"));
}

TEST_F(Pane, OpensWithTheRowsOfItsRowFileAndTheirDefaults) {
    auto pane = newPane();
    SettingsScreen screen(pane);
    std::vector<std::string> shown;
    // SetUp emptied the domain, so the values read here are the rows' defaults. Entries without a
    // key, which store nothing, are left out of the comparison.
    for (auto& r : everyRow(pane)) {
        if (!r.key.empty()) shown.push_back(r.key + "=" + r.value + (r.enabled ? "" : " (disabled)"));
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"enabled=on", "backGestureOnWholePageEnabled=on",
                                               "restorePreviousVCEnabled=on", "hapticFeedbackEnabled=on",
                                               "hapticFeedbackStrength=Light", "blacklistedApps=",
                                               "springboardInjectionEnabled=off"}));
    // Eight groups means sections 0 to 7. The header height test also asks about sections beyond
    // these.
    EXPECT_EQ(send<NSInteger>(pane, "numberOfGroups"), 8);
}

TEST_F(Pane, RowFileRowsPostTheReloadNotificationAndTheExclusionRowIsAnApplicationList) {
    auto pane = newPane();
    send<id>(pane, "specifiers");
    id exclusion = row(pane, "blacklistedApps");
    ASSERT_TRUE(exclusion);
    // rfind with position 0 can match only at the start, so this checks a name prefix and leaves
    // the rest of the class name open.
    EXPECT_EQ(std::string(class_getName(send<Class>(exclusion, "detailControllerClass"))).rfind("ATLApplication", 0), 0u);
    EXPECT_EQ(ns::text(send<id>(exclusion, "propertyForKey:", key("defaults"))), kDomain);

    for (id s : ns::items(send<id>(pane, "specifiers"))) {
        id k = send<id>(s, "propertyForKey:", key("key"));
        if (!k) continue;
        EXPECT_EQ(ns::text(send<id>(s, "propertyForKey:", key("PostNotification"))),
                  "com.mavrello.wendlow/ReloadPrefs")
            << ns::text(k);
        // Only the exclusion row keeps its value through the inherited setter.
        if (s != exclusion) {
            EXPECT_EQ(send<id>(s, "propertyForKey:", key("defaults")), nil) << ns::text(k);
        }
    }
    id strength = row(pane, "hapticFeedbackStrength");
    // The two arrays are different objects, so their descriptions are compared instead of their
    // pointers.
    EXPECT_EQ(ns::describe(send<id>(strength, "values")), ns::describe(ns::array({ns::number(0), ns::number(1), ns::number(2)})));
    // Each footer tells when its row's change takes effect.
    const std::pair<const char*, const char*> whenItTakesEffect[] = {
        // Read only when a process starts.
        {"enabled", "respring"},
        {"blacklistedApps", "respring"},
        {"springboardInjectionEnabled", "respring"},
        // Turning it off takes no swipe away from screens already shown.
        {"backGestureOnWholePageEnabled", "until their app is started again"},
        // Navigation already set up keeps or lacks the edge swipe either way.
        {"restorePreviousVCEnabled", "until its app is started again"},
        // The swipe-back tap exists only in apps started while taps were on.
        {"hapticFeedbackEnabled", "in apps started afterwards"},
    };
    // The footer belongs to the group and not to the row. The row's index path gives its section,
    // and the first entry of that section's specifiers is the group itself, which carries
    // footerText. Only the phrase is looked for, so the rest of the wording may change.
    for (auto [k, phrase] : whenItTakesEffect) {
        id indexPath = send<id>(pane, "indexPathForSpecifier:", row(pane, k));
        id group = send<id>(send<id>(pane, "specifiersInGroup:", send<NSInteger>(indexPath, "section")), "objectAtIndex:", NSUInteger(0));
        EXPECT_NE(ns::text(send<id>(group, "propertyForKey:", key("footerText"))).find(phrase), std::string::npos) << k;
    }
}

TEST_F(Pane, LoadsItsRowFileOnceAndTriesAgainWhileItCannot) {
    auto pane = newPane();
    const auto& device = InstalledBundle::get();
    fs::path rows = device.host(std::string(kBundle) + "/Prefs.plist");
    // With the row file moved away the pane has to answer nil and must not remember that answer,
    // or the call after the file is back would fail as well. The file goes back before the next
    // checks because the installed bundle is shared by all tests of the process.
    fs::rename(rows, rows.string() + ".away");
    EXPECT_EQ(send<id>(pane, "specifiers"), nil);
    fs::rename(rows.string() + ".away", rows);

    id first = send<id>(pane, "specifiers");
    ASSERT_TRUE(first);
    // Comparing pointers shows that the second call returns the array already loaded. A fresh load
    // would give equal rows in a different object.
    EXPECT_EQ(send<id>(pane, "specifiers"), first);
}

TEST_F(Pane, RespringButtonAppearsWithTheFirstWriteOfTheMasterSwitchAndStays) {
    auto pane = newPane();
    SettingsScreen screen(pane);
    EXPECT_EQ(rightItem(pane), nil);

    // A write to a different switch, sent through the same setter, must not bring the button up.
    // Without this step the test would also pass if any write did so.
    send(pane, "setPreferenceValue:specifier:", ns::number(false), row(pane, "backGestureOnWholePageEnabled"));
    EXPECT_EQ(rightItem(pane), nil);

    std::string error;
    ASSERT_TRUE(preferences::toggleRow(pane, "enabled", false, &error)) << error;
    id button = rightItem(pane);
    ASSERT_TRUE(button);
    EXPECT_EQ(ns::text(send<id>(button, "title")), "Respring");
    EXPECT_EQ(button, send<id>(pane, "respringButton"));

    // Back to the old value: the button stays.
    ASSERT_TRUE(preferences::toggleRow(pane, "enabled", true, &error)) << error;
    // The same object is expected, so a second write of the master switch may neither remove the
    // button nor put a new one in its place.
    EXPECT_EQ(rightItem(pane), button);
}

TEST_F(Pane, MasterSwitchGreysOutTheOtherRows) {
    auto pane = newPane();
    SettingsScreen screen(pane);
    std::string error;
    ASSERT_TRUE(preferences::toggleRow(pane, "enabled", false, &error)) << error;
    // std::nullopt asks for a flip without naming the new value. The row has to refuse the touch,
    // and the error text shows that it did so for being disabled and not for being missing.
    EXPECT_FALSE(preferences::toggleRow(pane, "backGestureOnWholePageEnabled", std::nullopt, &error));
    EXPECT_EQ(error, "row \"backGestureOnWholePageEnabled\" is disabled");
    // The table rebuilds the visible cells while the switch is being written:
    // the master switch shows the value just chosen, not the one before it.
    for (auto& r : everyRow(pane)) {
        // Only entries that stand for a real row with a key are checked. The expected state is
        // true for the master switch alone, which must stay usable or the user could not turn the
        // others back on.
        if (r.row >= 0 && !r.key.empty()) {
            EXPECT_EQ(r.enabled, r.key == "enabled") << r.key;
        }
        if (r.key == "enabled") {
            EXPECT_EQ(r.value, "off");
        }
    }
    EXPECT_FALSE(ns::boolValue(ns::PreferenceDomain::named(kDomain).object("enabled")));

    // And back on: every row takes touches again.
    ASSERT_TRUE(preferences::toggleRow(pane, "enabled", true, &error)) << error;
    for (auto& r : everyRow(pane)) {
        if (r.row >= 0 && !r.key.empty()) {
            EXPECT_TRUE(r.enabled) << r.key;
        }
        if (r.key == "enabled") {
            EXPECT_EQ(r.value, "on");
        }
    }
    EXPECT_TRUE(ns::boolValue(ns::PreferenceDomain::named(kDomain).object("enabled")));
}

// One line of the truth table. strengthEnabled is true only when master and haptic are both true,
// and the four cases below cover every combination.
struct StrengthCase {
    bool master, haptic, strengthEnabled;
};

class StrengthRow : public Pane, public ::testing::WithParamInterface<StrengthCase> {};

TEST_P(StrengthRow, FollowsTheHapticSwitchAndTheMasterSwitch) {
    const StrengthCase& c = GetParam();
    // The master value is stored before the pane exists, so the pane opens with it. The haptic
    // value is stored later, behind the pane's back, so that the read below is what tells the pane
    // about it.
    store("enabled", ns::number(c.master));
    auto pane = newPane();
    SettingsScreen screen(pane);
    // Through a read and through a write of the haptic row.
    store("hapticFeedbackEnabled", ns::number(c.haptic));
    send<id>(pane, "readPreferenceValue:", row(pane, "hapticFeedbackEnabled"));
    auto disabled = ns::items(send<id>(pane, "disabledSpecifiers"));
    // The read is checked through the recorded list of disabled rows, the write further down
    // through the cell itself. Both routes have to reach the same result: master off with haptic
    // on must still leave the strength row disabled.
    bool recordedDisabled = std::find(disabled.begin(), disabled.end(), row(pane, "hapticFeedbackStrength")) != disabled.end();
    EXPECT_EQ(!recordedDisabled, c.strengthEnabled);

    send(pane, "setPreferenceValue:specifier:", ns::number(c.haptic), row(pane, "hapticFeedbackEnabled"));
    id cell = cellOf(pane, "hapticFeedbackStrength");
    EXPECT_EQ(send<bool>(cell, "isUserInteractionEnabled"), c.strengthEnabled);
    // The cell and the control inside it are checked separately, since each has its own enabled
    // state and the segments are the part the user touches.
    EXPECT_EQ(send<bool>(send<id>(cell, "control"), "isEnabled"), c.strengthEnabled);
}

INSTANTIATE_TEST_SUITE_P(Table, StrengthRow,
                         ::testing::Values(StrengthCase{true, true, true}, StrengthCase{true, false, false},
                                           StrengthCase{false, true, false}, StrengthCase{false, false, false}));

TEST_F(Pane, StrengthRowFollowsTheHapticSwitchAsTheUserFlipsIt) {
    auto pane = newPane();
    SettingsScreen screen(pane);
    std::string error;
    ASSERT_TRUE(preferences::toggleRow(pane, "hapticFeedbackEnabled", false, &error)) << error;
    EXPECT_FALSE(preferences::chooseSegment(pane, "hapticFeedbackStrength", "Strong", &error));
    ASSERT_TRUE(preferences::toggleRow(pane, "hapticFeedbackEnabled", true, &error)) << error;
    ASSERT_TRUE(preferences::chooseSegment(pane, "hapticFeedbackStrength", "Strong", &error)) << error;
    // Segments store their value and not their title: "Strong" is the last of the values 0, 1 and
    // 2, so 2 ends up in the domain.
    EXPECT_EQ(ns::integerValue(ns::PreferenceDomain::named(kDomain).object("hapticFeedbackStrength")), 2);
}

TEST_F(Pane, EveryHookCallWritesOneLine) {
    auto pane = newPane();
    // The mark is taken after the pane is made, so lines logged during its creation do not count.
    // Counting goes by prefix: both calls match the first prefix, while only the call with two
    // nils matches the second, hence 2 and 1.
    LogMark log;
    send(pane, "enableDisableCellIfNeededForKey:value:", key("springboardInjectionEnabled"), ns::number(true));
    send(pane, "enableDisableCellIfNeededForKey:value:", nil, nil);
    EXPECT_EQ(log.count("enableDisableCellIfNeededForKey "), 2u);
    EXPECT_EQ(log.count("enableDisableCellIfNeededForKey (null) value (null)"), 1u);
}

// The table argument is nil, so the answer can depend on the section number alone. Sections 0 and
// 7 get no header height, 6 gets 60, and everything else gets 45, including 8, 9 and 40, which lie
// past the last group.
TEST_F(Pane, SectionHeaderHeightsGoBySectionIndex) {
    auto pane = newPane();
    const std::pair<NSInteger, double> heights[] = {{0, 0},  {1, 45}, {2, 45}, {3, 45}, {4, 45}, {5, 45},
                                                    {6, 60}, {7, 0},  {8, 45}, {9, 45}, {40, 45}};
    for (auto [section, height] : heights) {
        EXPECT_EQ(send<double>(pane, "tableView:heightForHeaderInSection:", nil, section), height) << section;
    }
}

// Where killall lies decides which one the Respring button starts: the
// rootless bootstrap's first, then the system's; one that is there but may
// not be run counts as none (the task would raise and end Settings); with
// neither, nothing starts and the pane says so in the log.
enum class Killall { absent, runnable, notRunnable };
struct RespringCase {
    Killall rootless, system;
    const char* started;  // the launch path that ran, or "" for none
};

class Respring : public Pane, public ::testing::WithParamInterface<RespringCase> {};

TEST_P(Respring, StartsTheKillallThatExistsWithBackboardd) {
    const auto& device = InstalledBundle::get();
    fs::path noted = device.host("/tmp/killall-arguments");
    fs::create_directories(noted.parent_path());
    // A note left by an earlier case would end the wait below at once and be read as this case's
    // result.
    fs::remove(noted);
    // Stand-ins for killall that note how they were called.
    std::vector<fs::path> installed;
    for (auto [wanted, path] : {std::pair{GetParam().rootless, "/var/jb/usr/bin/killall"},
                                std::pair{GetParam().system, "/usr/bin/killall"}}) {
        fs::path killall = device.host(path);
        // Removed even when this case wants none there, since an earlier case that stopped at a
        // failed ASSERT never reached its own clean-up.
        fs::remove(killall);
        if (wanted == Killall::absent) continue;
        fs::create_directories(killall.parent_path());
        // The script writes its path, the number of arguments and each argument on a line of its
        // own. It writes to a ".part" file and renames it at the end, so once the note exists it
        // is complete and the polling test cannot read half of it.
        std::ofstream(killall) << "#!/bin/sh\n{ echo \"$0\"; echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '"
                               << noted.string() << ".part' && mv '" << noted.string() << ".part' '" << noted.string()
                               << "'\n";
        // Without the execute permission the file exists but cannot be run, which is the case that
        // must be passed over in favour of the next path.
        fs::permissions(killall, wanted == Killall::runnable ? fs::perms::owner_all
                                                             : fs::perms::owner_read | fs::perms::owner_write);
        installed.push_back(killall);
    }

    auto pane = newPane();
    SettingsScreen screen(pane);
    // Writing the master switch is what puts the Respring button in the bar, so this has to come
    // before the tap.
    send(pane, "setPreferenceValue:specifier:", ns::number(true), row(pane, "enabled"));
    LogMark log;
    ASSERT_TRUE(uikit::tapBarButtonItem(rightItem(pane)));

    // An empty string starts with its terminating zero, so this is false for the cases where
    // nothing may start. Otherwise the wait is at most 500 times 10 ms, about five seconds, after
    // which the comparison fails on an empty text.
    if (*GetParam().started) {
        // The pane does not wait for the command; the test does, for its note.
        for (int i = 0; i < 500 && !fs::exists(noted); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(noted);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A script sees the folder path of itself as $0.
        EXPECT_EQ(text, device.host(GetParam().started).string() + "\n1\nbackboardd\n");
        EXPECT_EQ(log.count("WendlowPrefs: no killall"), 0u);
    } else {
        EXPECT_FALSE(fs::exists(noted));
        EXPECT_EQ(log.count("WendlowPrefs: no killall on this device"), 1u);
    }
    for (auto& killall : installed) fs::remove(killall);
}

INSTANTIATE_TEST_SUITE_P(Table, Respring,
                         ::testing::Values(RespringCase{Killall::runnable, Killall::runnable, "/var/jb/usr/bin/killall"},
                                           RespringCase{Killall::runnable, Killall::absent, "/var/jb/usr/bin/killall"},
                                           RespringCase{Killall::absent, Killall::runnable, "/usr/bin/killall"},
                                           RespringCase{Killall::notRunnable, Killall::runnable, "/usr/bin/killall"},
                                           RespringCase{Killall::notRunnable, Killall::absent, ""},
                                           RespringCase{Killall::absent, Killall::absent, ""}));

// --- title and header --------------------------------------------------------------------

TEST_F(Pane, OpensWithTheNameShownInTheTitle) {
    auto pane = newPane();
    id label = send<id>(pane, "titleLabel");
    id icon = send<id>(pane, "iconView");
    id titleView = send<id>(send<id>(pane, "navigationItem"), "titleView");
    EXPECT_EQ(ns::text(send<id>(label, "text")), "Wendlow");
    EXPECT_TRUE(uikit::fontIsBold(send<id>(label, "font")));
    EXPECT_EQ(send<double>(send<id>(label, "font"), "pointSize"), 17.0);
    EXPECT_EQ(send<NSInteger>(label, "textAlignment"), 1);
    EXPECT_EQ(send<double>(label, "alpha"), 1.0);
    EXPECT_EQ(send<double>(icon, "alpha"), 0.0);
    EXPECT_EQ(send<NSInteger>(icon, "contentMode"), 1);
    EXPECT_TRUE(send<id>(icon, "image"));
    EXPECT_EQ(send<id>(icon, "superview"), titleView);

    // The title view gets a known size and is laid out at once, so the frames can be compared
    // exactly. The label fills it, while the icon keeps 7 points free above and below: 44 - 2 * 7
    // = 30.
    send(titleView, "setFrame:", CGRectMake(0, 0, 120, 44));
    send(titleView, "layoutIfNeeded");
    EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(label, "frame"), CGRectMake(0, 0, 120, 44)));
    EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(icon, "frame"), CGRectMake(0, 7, 120, 30)));
}

TEST_F(Pane, TitleCrossFadesAtTheThresholdWithOneAnimationPerCall) {
    auto pane = newPane();
    SettingsScreen screen(pane);
    id table = send<id>(pane, "table");
    struct Step {
        double y;
        double iconAlpha;
    } steps[] = {{70.5, 1}, {70, 0}, {500, 1}, {-64, 0}, {71, 1}};
    for (const Step& step : steps) {
        send(table, "setContentOffset:", CGPointMake(0, step.y));
        // Cleared after the offset is set, so anything recorded by that change is not counted and
        // the two explicit calls below account for exactly two animations.
        uikit::clearRecordedAnimations();
        send(pane, "scrollViewDidScroll:", table);
        send(pane, "scrollViewDidScroll:", table);  // the same offset again: another animation
        ASSERT_EQ(uikit::recordedAnimations().size(), 2u) << step.y;
        EXPECT_EQ(uikit::recordedAnimations()[0].duration, 0.2);
        EXPECT_EQ(send<double>(send<id>(pane, "iconView"), "alpha"), step.iconAlpha) << step.y;
        // The two alphas are complements, so exactly one of name and icon is visible after each
        // step.
        EXPECT_EQ(send<double>(send<id>(pane, "titleLabel"), "alpha"), 1 - step.iconAlpha) << step.y;
    }
}

TEST_F(Pane, HeaderImageStretchesWhenPulledAndStopsAtItsLimit) {
    auto pane = newPane();
    SettingsScreen screen(pane);
    id table = send<id>(pane, "table");
    id header = send<id>(pane, "headerView");
    EXPECT_EQ(send<id>(table, "tableHeaderView"), header);
    CGRect headerFrame = send<CGRect>(header, "frame");
    // A fixed header size makes the expected frames independent of the screen: 375 wide less 10 on
    // each side gives 355.
    send(header, "setFrame:", CGRectMake(headerFrame.origin.x, headerFrame.origin.y, 375, 200));

    // The expected frames follow from the offset capped at -20: top = 104 + offset, height = 56 -
    // offset. At -164 that is -60 and 220, at -64 it is 40 and 120, and from -20 upwards it stays
    // at 84 and 76. The bottom edge is at 160 in every case, so pulling down only moves the top
    // edge.
    struct Case {
        double y;
        CGRect frame;
    } cases[] = {
        {-200, {{10, -96}, {355, 256}}}, {-164, {{10, -60}, {355, 220}}}, {-64, {{10, 40}, {355, 120}}},
        {-20, {{10, 84}, {355, 76}}},    {0, {{10, 84}, {355, 76}}},      {70, {{10, 84}, {355, 76}}},
        {500, {{10, 84}, {355, 76}}},
    };
    for (const Case& c : cases) {
        for (double x : {0.0, 33.0}) {  // the horizontal offset plays no part
            send(table, "setContentOffset:", CGPointMake(x, c.y));
            send(pane, "scrollViewDidScroll:", table);
            CGRect frame = send<CGRect>(send<id>(pane, "headerImageView"), "frame");
            EXPECT_TRUE(CGRectEqualToRect(frame, c.frame))
                << "y " << c.y << " x " << x << ": (" << frame.origin.x << ", " << frame.origin.y << ", "
                << frame.size.width << ", " << frame.size.height << ")";
        }
    }
}

TEST_F(Pane, HeaderImageSitsInsideItsMargins) {
    auto pane = newPane();
    SettingsScreen screen(pane);
    id header = send<id>(pane, "headerView");
    id image = send<id>(pane, "headerImageView");
    EXPECT_EQ(send<NSInteger>(image, "contentMode"), 2);
    EXPECT_TRUE(send<id>(image, "image"));
    send(header, "setFrame:", CGRectMake(0, 0, 375, 200));
    send(header, "layoutIfNeeded");
    // Margins of 10 at the sides and 40 above and below: 375 - 20 = 355 and 200 - 80 = 120. This
    // is the same frame the stretch test expects at offset -64.
    EXPECT_TRUE(CGRectEqualToRect(send<CGRect>(image, "frame"), CGRectMake(10, 40, 355, 120)));
}

TEST_F(Pane, OpensWithoutItsImages) {
    // The guard needs a name, as an unnamed one would put the images back at the end of this line.
    // Declared first, it is destroyed last, after the screen and the pane are gone.
    auto hidden = InstalledBundle::get().hideImages();
    auto pane = newPane();
    SettingsScreen screen(pane);
    EXPECT_EQ(send<id>(send<id>(pane, "iconView"), "image"), nil);
    EXPECT_EQ(send<id>(send<id>(pane, "headerImageView"), "image"), nil);
    EXPECT_EQ(send<double>(send<id>(pane, "titleLabel"), "alpha"), 1.0);
    // The header keeps its height without a picture, so the rows below it do not move up.
    EXPECT_EQ(send<CGRect>(send<id>(pane, "headerView"), "frame").size.height, 200.0);
    send(pane, "scrollViewDidScroll:", send<id>(pane, "table"));
    EXPECT_FALSE(preferences::rows(pane).empty());
}

TEST_F(Pane, ExclusionListStoresTheChosenAppsAndTellsRunningProcesses) {
    const auto& device = InstalledBundle::get();
    fs::path app = device.host("/var/containers/Bundle/Application/5555-CCCC/Chirp.app");
    fs::create_directories(app);
    std::ofstream(app / "Info.plist") << "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key>"
                                         "<string>com.example.chirp</string></dict></plist>";
    // Has to run before the observer is added, or posts still on their way from earlier tests
    // would be counted here.
    drainNotifications();
    int posts = 0;
    auto center = CFNotificationCenterGetDarwinNotifyCenter();
    // The address of posts serves as the observer's identity and as the counter the callback
    // increments. The observer therefore has to be removed while posts still exists.
    CFNotificationCenterAddObserver(
        center, &posts,
        [](CFNotificationCenterRef, void* o, CFStringRef, const void*, CFDictionaryRef) { ++*static_cast<int*>(o); },
        key("com.mavrello.wendlow/ReloadPrefs"), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);

    auto pane = newPane();
    SettingsScreen screen(pane);
    std::string error;
    id list = preferences::tapRow(pane, "blacklistedApps", &error);
    ASSERT_TRUE(list) << error;
    ASSERT_TRUE(preferences::toggleRow(list, "Chirp", true, &error)) << error;

    id stored = ns::PreferenceDomain::named(kDomain).object("blacklistedApps");
    EXPECT_EQ(ns::describe(stored), ns::describe(ns::array({key("com.example.chirp")})));
    // Waits up to five seconds for the first post, then runs the loop once more for up to 100 ms
    // so that a second post would have time to show up in the count.
    ns::RunLoop::main().runUntil([&] { return posts > 0; }, std::chrono::seconds(5));
    ns::RunLoop::main().runOnce(std::chrono::milliseconds(100));
    EXPECT_EQ(posts, 1);  // posted once, by the row's own setter
    CFNotificationCenterRemoveEveryObserver(center, &posts);
    // Choosing apps is not a write of the master switch, so no Respring button appears.
    EXPECT_EQ(rightItem(pane), nil);
    fs::remove_all(app.parent_path());
}

TEST_F(Pane, GivesUpEverythingWhenClosed) {
    // The pool is declared first and so drains last, after the screen and the pane have let go.
    // Objects autoreleased on the way are then gone before the live objects are counted.
    auto openAndClose = [] {
        objc::AutoreleasePool inner;
        auto pane = newPane();
        SettingsScreen screen(pane);
        std::string error;
        preferences::toggleRow(pane, "enabled", false, &error);
        send(pane, "scrollViewDidScroll:", send<id>(pane, "table"));
    };
    openAndClose();  // what a process makes once (shared stores, notification centre) is made now
    std::int64_t before = objc_liveObjectCount();
    openAndClose();
    // Equal counts mean the second round left nothing behind. A pane kept alive by a reference
    // cycle, for example, would raise the number.
    EXPECT_EQ(objc_liveObjectCount(), before);
}

}  // namespace
}  // namespace prefs_test
