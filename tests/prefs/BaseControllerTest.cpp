// zWLBasePreferences on its own, with a small row list: the enabled state of
// rows under the master switch, cells greyed out, values read from and
// written to the store file, the hook, the notification and the log lines.
#include <cmath>
#include <utility>

#include "PaneFixture.h"

namespace prefs_test {
namespace {

// Counted from zero, this list holds the unnamed group at 0, then "enabled", "a" and "b", the
// group "More" at 4, then "t", "apps" and the keyless static row at 7. Tests address rows by these
// positions and by position within a group, so inserting or moving a row shifts indexes used
// further down.
constexpr const char* kRows = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>items</key><array>
  <dict><key>cell</key><string>PSGroupCell</string></dict>
  <dict><key>cell</key><string>PSSwitchCell</string><key>key</key><string>enabled</string>
        <key>label</key><string>Enabled</string><key>default</key><true/>
        <key>PostNotification</key><string>test.wendlow/Changed</string></dict>
  <dict><key>cell</key><string>PSSwitchCell</string><key>key</key><string>a</string>
        <key>label</key><string>Switch A</string><key>default</key><false/>
        <key>PostNotification</key><string>test.wendlow/Changed</string></dict>
  <dict><key>cell</key><string>PSSegmentCell</string><key>key</key><string>b</string>
        <key>label</key><string>Segments B</string><key>default</key><integer>1</integer>
        <key>validValues</key><array><integer>0</integer><integer>1</integer></array>
        <key>validTitles</key><array><string>Zero</string><string>One</string></array></dict>
  <dict><key>cell</key><string>PSGroupCell</string><key>label</key><string>More</string></dict>
  <dict><key>cell</key><string>PSEditTextCell</string><key>key</key><string>t</string>
        <key>label</key><string>Text T</string></dict>
  <dict><key>cell</key><string>PSLinkListCell</string><key>key</key><string>apps</string>
        <key>label</key><string>Apps</string><key>detail</key><string>ATLApplicationListMultiSelectionController</string>
        <key>PostNotification</key><string>test.wendlow/Changed</string></dict>
  <dict><key>cell</key><string>PSStaticTextCell</string><key>label</key><string>No key</string>
        <key>default</key><string>shown</string></dict>
</array></dict></plist>)";

// The rows without a master switch row: the master switch then counts as off.
constexpr const char* kRowsWithoutMaster = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>items</key><array>
  <dict><key>cell</key><string>PSGroupCell</string></dict>
  <dict><key>cell</key><string>PSSwitchCell</string><key>key</key><string>a</string>
        <key>label</key><string>Switch A</string></dict>
</array></dict></plist>)";

// The target ends up in each row's description, which the log line test checks, so callers pass
// the controller that will own the rows.
id rowList(const char* xml, id target) {
    return preferences::specifiersFromPlist(ns::propertyListFromBytes(xml), target);
}

// Cell state as a user sees it: takes touches, labels and control not greyed.
struct CellState {
    bool interaction;
    bool label;
    bool control;
    // Memberwise equality lets a single EXPECT_EQ compare all three flags at once.
    bool operator==(const CellState&) const = default;
};
// GoogleTest uses this operator to print both states when a comparison fails, instead of dumping
// raw bytes.
std::ostream& operator<<(std::ostream& out, const CellState& s) {
    return out << "{touch " << s.interaction << ", label " << s.label << ", control " << s.control << "}";
}
// A cell that has no control reports its control as enabled. Such a cell can therefore equal kOn
// but never kOff: greyed out, it gives {false, false, true}.
CellState stateOf(id cell) {
    id control = objc::respondsTo(cell, "control") ? send<id>(cell, "control") : nil;
    return {send<bool>(cell, "isUserInteractionEnabled"), send<bool>(send<id>(cell, "textLabel"), "isEnabled"),
            control ? send<bool>(control, "isEnabled") : true};
}
constexpr CellState kOn{true, true, true};
constexpr CellState kOff{false, false, false};

class BaseController : public ::testing::Test {
protected:
    // The store outlives a single controller, so values written by one test would otherwise decide
    // the rows of the next.
    void SetUp() override { InstalledBundle::get().resetDomain(); }

    // A base controller with the fixture rows; not on screen yet.
    objc::Strong<> make(const char* xml = kRows, const char* masterKey = "enabled") {
        auto controller = objc::adopt(send<id>(objc::alloc("zWLBasePreferences"), "init"));
        // A null masterKey skips the setter, which leaves the controller without a master switch.
        // Tests about plain cell behaviour pass nullptr so that the master switch cannot grey out
        // their rows.
        if (masterKey) send(controller, "setMasterSwitchKey:", key(masterKey));
        // The controller has to exist before the rows are built, because it is passed to them as
        // their target.
        send(controller, "setSpecifiers:", rowList(xml, controller));
        return controller;
    }
    id row(id controller, const char* rowKey) { return send<id>(controller, "getSpecifierWithKey:", key(rowKey)); }
    // Writes to the store directly, past the controller: no hook call and no notification by way
    // of setPreferenceValue:specifier:, and displayed cells have to be refreshed separately.
    void store(const char* k, id value) { ns::PreferenceDomain::named(kDomain).setObject(k, value); }
    id stored(const char* k) { return ns::PreferenceDomain::named(kDomain).object(k); }

    // GoogleTest creates a new fixture object for each test, so this pool covers SetUp and the
    // whole test body.
    objc::AutoreleasePool pool;
};

// --- enabled state -------------------------------------------------------------------

struct EnabledCase {
    // Serves both as the failure message and, with spaces replaced, as the last part of the
    // generated test name.
    const char* name;
    const char* masterKey;  // nullptr: unset
    int storedMaster;       // -1 nothing stored, 0 false, 1 true
    bool masterRow;         // whether the list has a master row (default true)
    CellState master, a, b; // a is disabled on its own account
};

// The fixture supplies the controller helpers and WithParamInterface supplies GetParam.
// BaseController already derives from ::testing::Test, so the interface class is used here rather
// than TestWithParam, which would bring in a second Test base.
class EnabledState : public BaseController, public ::testing::WithParamInterface<EnabledCase> {};

TEST_P(EnabledState, FollowsTheMasterSwitchAndTheDisabledRows) {
    const EnabledCase& c = GetParam();
    // Written before the controller exists, so the stored value is already in place when the rows
    // are first displayed. With -1 the store stays empty and the default has to decide.
    if (c.storedMaster >= 0) store("enabled", ns::number(c.storedMaster == 1));
    auto controller = make(c.masterRow ? kRows : kRowsWithoutMaster, c.masterKey);
    // Row "a" is disabled before there is a screen. Its greyed cell must therefore come from the
    // recorded row being applied at display time, not from a change to a cell already showing.
    send(controller, "enable:cellWithSpecifier:", false, row(controller, "a"));
    // Marked just before the screen is built, so the count below covers the lookups made while the
    // cells are displayed.
    LogMark log;
    SettingsScreen screen(controller);

    // kRowsWithoutMaster has neither an "enabled" nor a "b" row, so in that case there is just the
    // cell of "a" to compare.
    if (c.masterRow) {
        EXPECT_EQ(stateOf(cellOf(controller, "enabled")), c.master) << c.name;
    }
    EXPECT_EQ(stateOf(cellOf(controller, "a")), c.a) << c.name;
    if (c.masterRow) {
        EXPECT_EQ(stateOf(cellOf(controller, "b")), c.b) << c.name;
    }

    // The store decides while it has a value; otherwise the master row's
    // default is looked up, with a log line per displayed cell.
    std::size_t defaultLines = log.count("defaultValue ");
    if (!c.masterKey || c.storedMaster >= 0) {
        EXPECT_EQ(defaultLines, 0u) << c.name;
    } else {
        // The check is for at least one line, because the number depends on how many cells get
        // displayed.
        EXPECT_GT(defaultLines, 0u) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, EnabledState,
    ::testing::Values(
        // No master switch: only the rows' own state counts, even with false stored.
        EnabledCase{"unset", nullptr, 0, true, kOn, kOff, kOn},
        EnabledCase{"on", "enabled", 1, true, kOn, kOff, kOn},
        // Off: every other row is greyed out; the master row keeps its state.
        EnabledCase{"off", "enabled", 0, true, kOn, kOff, kOff},
        // Nothing stored: the master row's default (true) decides.
        EnabledCase{"default", "enabled", -1, true, kOn, kOff, kOn},
        // Nothing stored and no master row: the master switch counts as off.
        EnabledCase{"no master row", "enabled", -1, false, kOn, kOff, kOff}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in parameter names, so "no
        // master row" becomes "no_master_row".
        std::string name = info.param.name;
        for (char& ch : name) if (ch == ' ') ch = '_';
        return name;
    });

TEST_F(BaseController, MasterOffOverridesRowsEnabledOnTheirOwnAccountAndLeavesTheMasterCellAlone) {
    store("enabled", ns::number(false));
    auto controller = make();
    SettingsScreen screen(controller);
    id masterCell = cellOf(controller, "enabled");
    // Puts the master cell by hand into a state that its row record does not call for, since the
    // row was never disabled. If the correction below touched the master cell, it would turn this
    // flag back on and the last check of this half would fail.
    send(masterCell, "setUserInteractionEnabled:", false);

    // Enabling "b" explicitly is not enough while the master switch is off: the cell has to stay
    // grey.
    send(controller, "enable:cellWithSpecifier:", true, row(controller, "b"));
    EXPECT_EQ(stateOf(cellOf(controller, "b")), kOff);
    send(controller, "setCorrectCellStateAccordingToItsEnabledState:indexPath:", masterCell,
         send<id>(controller, "indexPathForSpecifier:", row(controller, "enabled")));
    EXPECT_FALSE(send<bool>(masterCell, "isUserInteractionEnabled"));

    // Once the master switch is on, the rows' own records count again.
    store("enabled", ns::number(true));
    send(controller, "enable:cellWithSpecifier:", false, row(controller, "a"));
    // The store was changed behind the controller's back, so the displayed cells have to be
    // brought up to date by an explicit reload.
    send(controller, "reloadAllSpecifiersToSetCorrectCellEnabledState");
    send(screen.window(), "layoutIfNeeded");  // the reload has rebuilt the cells already; a pass changes nothing
    // The cells are looked up again because the reload rebuilds them; a pointer taken before it
    // could refer to a discarded cell.
    EXPECT_EQ(stateOf(cellOf(controller, "a")), kOff);
    EXPECT_EQ(stateOf(cellOf(controller, "b")), kOn);
}

TEST_F(BaseController, DisabledRowsAreRecordedOnceAndGroupRowsNever) {
    auto controller = make();
    id a = row(controller, "a");
    // Fetched once and reused below. The counts are meaningful because the controller changes this
    // same array in place, which the test after this one pins down.
    id disabled = send<id>(controller, "disabledSpecifiers");
    LogMark log;
    send(controller, "enable:cellWithSpecifier:", false, a);
    send(controller, "enable:cellWithSpecifier:", false, a);
    EXPECT_EQ(ns::items(disabled), std::vector<id>{a});
    send(controller, "enable:cellWithSpecifier:", true, a);
    EXPECT_EQ(ns::count(disabled), 0u);
    // Each of the three calls logs a line, including the repeated disable that adds nothing to the
    // array.
    EXPECT_EQ(log.count("specifier <PSSpecifier"), 3u);

    id group = send<id>(controller, "specifierAtIndex:", NSInteger(0));
    send(controller, "enable:cellWithSpecifier:", false, group);
    send(controller, "enable:cellWithSpecifier:", false, nil);
    EXPECT_EQ(ns::count(disabled), 0u);
    // The count is still 3, so calls with a group row or nil return before the log line as well as
    // before the record.
    EXPECT_EQ(log.count("specifier <PSSpecifier"), 3u);
}

// The replacement setter is a plain function and cannot capture a local, so the count lives in a
// function static that the test resets itself.
int& disabledSetterCalls() {
    static int calls = 0;
    return calls;
}
// Counts the call and then forwards it to the superclass, so the controller still works normally
// if the setter is used.
void countDisabledSetter(id self, SEL cmd, id value) {
    ++disabledSetterCalls();
    objc::sendSuper(self, objc_getClass("WLTestDisabledSetterCounter"), cmd, value);
}

TEST_F(BaseController, DisabledRowsStartEmptyAndChangeInPlaceWithoutTheSetter) {
    // An Objective-C class name can be registered only once per process. Holding the class in a
    // static keeps the registration to a single run even when the test is repeated.
    static Class counter = [] {
        Class c = objc_allocateClassPair(objc_getClass("zWLBasePreferences"), "WLTestDisabledSetterCounter", 0);
        objc::addMethod(c, "setDisabledSpecifiers:", countDisabledSetter);
        objc_registerClassPair(c);
        return c;
    }();
    // Reset before alloc and init, so a setter call made during initialisation would be counted
    // too.
    disabledSetterCalls() = 0;
    auto controller = objc::adopt(send<id>(send<id>(objc::asId(counter), "alloc"), "init"));
    send(controller, "setSpecifiers:", rowList(kRows, controller));
    id disabled = send<id>(controller, "disabledSpecifiers");
    ASSERT_TRUE(disabled);
    EXPECT_EQ(ns::count(disabled), 0u);

    send(controller, "enable:cellWithSpecifier:", false, row(controller, "a"));
    // With nil as the exception no row is spared, so this drives the bulk path through the same
    // array as the single calls around it.
    send(controller, "enableAllCells:except:", false, nil);
    send(controller, "enable:cellWithSpecifier:", true, row(controller, "b"));
    // Compares object identity, not contents: anyone holding the array from earlier must keep
    // seeing the current rows.
    EXPECT_EQ(send<id>(controller, "disabledSpecifiers"), disabled);
    EXPECT_EQ(disabledSetterCalls(), 0);
}

TEST_F(BaseController, BulkFormsSkipTheExceptionAndGroupRows) {
    auto controller = make();
    // The order of the result matters as well: the rows are recorded in list order, and the
    // keyless static row appears as an empty string because ns::text gives "" for a property that
    // is not set.
    send(controller, "enableAllCells:except:", false, key("enabled"));
    std::vector<std::string> keys;
    for (id s : ns::items(send<id>(controller, "disabledSpecifiers"))) keys.push_back(ns::text(send<id>(s, "propertyForKey:", key("key"))));
    // The row without a key is no exception, and is disabled like the others.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "t", "apps", ""}));

    // Group 1 is "More", with "t", "apps" and the keyless row. Enabling it except for "apps"
    // removes two of the five records and leaves "a", "b" and "apps"; the rows of group 0 are not
    // touched.
    send(controller, "enableAllCells:inGroup:except:", true, NSInteger(1), key("apps"));
    keys.clear();
    for (id s : ns::items(send<id>(controller, "disabledSpecifiers"))) keys.push_back(ns::text(send<id>(s, "propertyForKey:", key("key"))));
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "apps"}));

    send(controller, "enable:cellWithKey:", true, key("a"));
    // An unknown key must leave the records as they are, without raising an error.
    send(controller, "enable:cellWithKey:", true, key("no such key"));
    // The arguments are the row within the group and then the group. In group 0, "enabled" is row
    // 0, "a" is row 1 and "b" is row 2, since the group row itself is not counted.
    send(controller, "enable:cellWithIndexPath:", true, uikit::indexPath(2, 0));  // row "b"
    keys.clear();
    for (id s : ns::items(send<id>(controller, "disabledSpecifiers"))) keys.push_back(ns::text(send<id>(s, "propertyForKey:", key("key"))));
    EXPECT_EQ(keys, (std::vector<std::string>{"apps"}));
}

// --- cells -----------------------------------------------------------------------------

TEST_F(BaseController, SetCellEnabledGoesByTheInteractionFlagAlone) {
    // Without a master switch the cells change here only through the direct setCell:enabled:
    // calls.
    auto controller = make(kRows, nullptr);
    SettingsScreen screen(controller);
    id cell = cellOf(controller, "a");
    ASSERT_TRUE(cell);

    // Already not taking touches: nothing else is looked at or changed.
    send(cell, "setUserInteractionEnabled:", false);
    send(controller, "setCell:enabled:", cell, false);
    // The label and the control are still enabled, which shows that the call stopped once it saw
    // the interaction flag already matching. A caller that changes this flag itself therefore
    // prevents the rest of the cell from being updated.
    EXPECT_EQ(stateOf(cell), (CellState{false, true, true}));

    send(controller, "setCell:enabled:", cell, true);
    EXPECT_EQ(stateOf(cell), kOn);
    send(controller, "setCell:enabled:", cell, false);
    EXPECT_EQ(stateOf(cell), kOff);
    EXPECT_FALSE(send<bool>(send<id>(cell, "detailTextLabel"), "isEnabled"));
    send(controller, "setCell:enabled:", nil, true);  // no cell, no harm
}

TEST_F(BaseController, EditableCellsFadeTheirTextField) {
    auto controller = make(kRows, nullptr);
    SettingsScreen screen(controller);
    id cell = cellOf(controller, "t");
    ASSERT_TRUE(send<bool>(cell, "isKindOfClass:", objc_getClass("PSEditableTableCell")));
    id field = send<id>(cell, "textField");

    // A text cell is shown as disabled by fading its field to 0.4 while the field's own enabled
    // flag stays on; the cell's interaction flag is what keeps touches away.
    send(controller, "setCell:enabled:", cell, false);
    EXPECT_DOUBLE_EQ(send<double>(field, "alpha"), 0.4);
    EXPECT_TRUE(send<bool>(field, "isEnabled"));
    EXPECT_FALSE(send<bool>(send<id>(cell, "textLabel"), "isEnabled"));
    send(controller, "setCell:enabled:", cell, true);
    EXPECT_DOUBLE_EQ(send<double>(field, "alpha"), 1.0);
}

TEST_F(BaseController, DisplayedCellsShrinkLongTitles) {
    auto controller = make(kRows, nullptr);
    SettingsScreen screen(controller);
    id label = send<id>(cellOf(controller, "a"), "textLabel");
    // Both properties are needed together: the minimum scale has an effect only when the label may
    // adjust its font size. At 0.5, a 17 point title could shrink to 8.5 points.
    EXPECT_TRUE(send<bool>(label, "adjustsFontSizeToFitWidth"));
    EXPECT_DOUBLE_EQ(send<double>(label, "minimumScaleFactor"), 0.5);
}

// --- values ------------------------------------------------------------------------------

// Records each hook call with what the store held for the key at that moment.
struct HookCall {
    std::string key, value, storedThen;
};
std::vector<HookCall>& hookCalls() {
    static std::vector<HookCall> calls;
    return calls;
}
// A keyless row arrives with a nil key, so the store is not asked in that case. It is then
// recorded with an empty key and "(null)" as the stored value.
void recordHook(id self, SEL, id k, id value) {
    id now = k ? send<id>(send<id>(self, "preferences"), "objectForKey:", k) : nil;
    hookCalls().push_back({ns::text(k), ns::describe(value), ns::describe(now)});
}
// The override does not call the superclass, so the base class's own hook does not run in tests
// that use this recorder. The class is registered once and shared between them.
Class hookRecorderClass() {
    static Class cls = [] {
        Class c = objc_allocateClassPair(objc_getClass("zWLBasePreferences"), "WLTestHookRecorder", 0);
        objc::addMethod(c, "enableDisableCellIfNeededForKey:value:", recordHook);
        objc_registerClassPair(c);
        return c;
    }();
    return cls;
}

TEST_F(BaseController, ReadsGiveTheStoredObjectOverTheDefaultAndCallTheHookOnce) {
    auto controller = objc::adopt(send<id>(send<id>(objc::asId(hookRecorderClass()), "alloc"), "init"));
    send(controller, "setSpecifiers:", rowList(kRows, controller));
    // Row "a" is a switch with a boolean default, yet the stored text must come back unchanged: a
    // read neither converts the object nor checks its type.
    store("a", ns::string("not a boolean"));
    hookCalls().clear();

    struct Read {
        const char* row;
        // "a" comes from the store, "b" from its default of 1, and "t" has neither, so its read
        // gives nil, described as "(null)".
        std::string value;
    } reads[] = {{"a", "not a boolean"}, {"b", "1"}, {"t", "(null)"}};
    for (const Read& r : reads) {
        EXPECT_EQ(ns::describe(send<id>(controller, "readPreferenceValue:", row(controller, r.row))), r.value) << r.row;
    }
    id noKey = send<id>(controller, "specifierAtIndex:", NSInteger(7));
    EXPECT_EQ(ns::text(send<id>(controller, "readPreferenceValue:", noKey)), "shown");

    // Three keyed reads and one keyless read make four calls, so the hook runs for rows without a
    // key or a value too.
    ASSERT_EQ(hookCalls().size(), 4u);
    EXPECT_EQ(hookCalls()[0].key, "a");
    EXPECT_EQ(hookCalls()[0].value, "not a boolean");
    EXPECT_EQ(hookCalls()[3].key, "");
    EXPECT_EQ(hookCalls()[3].value, "shown");
}

struct Posted {
    int count = 0;
    std::string storedAtPost;
};
// The observer pointer given at registration comes back here, which is how a plain C callback
// reaches the test's local. Reading the store inside the callback shows whether the value was
// already written when the notification arrived.
void onChanged(CFNotificationCenterRef, void* observer, CFStringRef, const void*, CFDictionaryRef) {
    auto* posted = static_cast<Posted*>(observer);
    ++posted->count;
    posted->storedAtPost = ns::describe(ns::PreferenceDomain::named(kDomain).object("a"));
}

TEST_F(BaseController, WritesRunTheHookBeforeTheStoreAndPostTheRowsNotificationAfter) {
    auto controller = objc::adopt(send<id>(send<id>(objc::asId(hookRecorderClass()), "alloc"), "init"));
    send(controller, "setSpecifiers:", rowList(kRows, controller));
    // Lets notifications still pending from earlier tests pass before the observer is added, since
    // one of them would raise the count.
    drainNotifications();
    Posted posted;
    auto center = CFNotificationCenterGetDarwinNotifyCenter();
    CFNotificationCenterAddObserver(center, &posted, onChanged, ns::string("test.wendlow/Changed"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    hookCalls().clear();

    send(controller, "setPreferenceValue:specifier:", ns::number(true), row(controller, "a"));
    ASSERT_EQ(hookCalls().size(), 1u);
    EXPECT_EQ(hookCalls()[0].key, "a");
    EXPECT_EQ(hookCalls()[0].storedThen, "(null)");  // the hook ran before the write
    EXPECT_TRUE(ns::boolValue(stored("a")));

    // The write is in the store's file, where other processes read it.
    id file = ns::readPropertyList("/var/jb/var/mobile/Library/Preferences/com.mavrello.wendlow.plist");
    EXPECT_TRUE(ns::boolValue(ns::get(file, "a")));

    // Darwin notifications are delivered through the run loop, so it has to run before the count
    // can change. The wait ends at the first delivery, and five seconds is just the upper limit.
    ns::RunLoop::main().runUntil([&] { return posted.count > 0; }, std::chrono::seconds(5));
    EXPECT_EQ(posted.count, 1);
    EXPECT_EQ(posted.storedAtPost, "1");
    CFNotificationCenterRemoveEveryObserver(center, &posted);
}

TEST_F(BaseController, ApplicationListRowsAreLeftToTheirController) {
    auto controller = objc::adopt(send<id>(send<id>(objc::asId(hookRecorderClass()), "alloc"), "init"));
    send(controller, "setSpecifiers:", rowList(kRows, controller));
    drainNotifications();
    Posted posted;
    auto center = CFNotificationCenterGetDarwinNotifyCenter();
    CFNotificationCenterAddObserver(center, &posted, onChanged, ns::string("test.wendlow/Changed"), nullptr,
                                    CFNotificationSuspensionBehaviorDeliverImmediately);
    hookCalls().clear();

    // The "apps" row names the application list controller as its detail, so a write through this
    // controller must do nothing: no hook, no stored value and no notification, although the row
    // has a PostNotification entry.
    send(controller, "setPreferenceValue:specifier:", ns::array({ns::string("com.example.app")}),
         row(controller, "apps"));
    EXPECT_TRUE(hookCalls().empty());
    EXPECT_EQ(stored("apps"), nil);
    // Waiting for something that should not happen, so a passing run uses the full 200
    // milliseconds. A longer limit would only slow the test down.
    ns::RunLoop::main().runUntil([&] { return posted.count > 0; }, std::chrono::milliseconds(200));
    EXPECT_EQ(posted.count, 0);
    // The observer is the address of a local, so it must be unregistered before that local goes
    // out of scope.
    CFNotificationCenterRemoveEveryObserver(center, &posted);
}

TEST_F(BaseController, BooleanLookupsTakeTheStoreThenTheRowDefault) {
    auto controller = make();
    struct Case {
        const char* key;
        id storedValue;
        bool expected;
        std::size_t defaultLines;
    } cases[] = {
        {"enabled", nil, true, 1},                       // the row's default
        {"enabled", ns::number(false), false, 0},        // the store wins, no default looked up
        {"a", ns::string("yes"), true, 0},               // stored text read as a boolean
        {"nothing", nil, false, 1},                      // no value and no row
    };
    for (const Case& c : cases) {
        // Each case starts from an empty store; otherwise the false stored for "enabled" would
        // remain for the cases after it.
        InstalledBundle::get().resetDomain();
        if (c.storedValue) store(c.key, c.storedValue);
        LogMark log;
        EXPECT_EQ(send<bool>(controller, "getBoolOrDefaultForKey:", key(c.key)), c.expected) << c.key;
        EXPECT_EQ(log.count("defaultValue "), c.defaultLines) << c.key;
    }
    LogMark log;
    send<bool>(controller, "getBoolOrDefaultForKey:", key("nothing"));
    // An unknown key yields a nil row, and the default lookup still logs it: the answer is false,
    // printed as 0, with the row as "(null)".
    EXPECT_EQ(log.lines(), std::vector<std::string>{"defaultValue 0 for specifier (null)"});
}

TEST_F(BaseController, WritesTheThreeLogLinesWithTheRowsDescription) {
    auto controller = make(kRows, nullptr);
    id a = row(controller, "a");
    std::string description = ns::describe(a);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. The address after 0x differs from run to run and is left out of it.
    EXPECT_EQ(description.rfind("<PSSpecifier 0x", 0), 0u);
    EXPECT_NE(description.find("ID a, Name \"Switch A\" target <zWLBasePreferences: 0x"), std::string::npos)
        << description;

    LogMark log;
    send(controller, "enable:cellWithSpecifier:", false, a);
    send<bool>(controller, "getBoolDefaultValueForSpecifier:", row(controller, "enabled"));
    auto pane = newPane();
    send(pane, "enableDisableCellIfNeededForKey:value:", key("a"), ns::number(false));
    auto lines = log.lines();
    // Asserted first because the next lines index into the vector. More than three lines are
    // allowed, but the first three must come in the order of the calls above.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "specifier " + description);
    EXPECT_EQ(lines[1], "defaultValue 1 for specifier " + ns::describe(row(controller, "enabled")));
    EXPECT_EQ(lines[2], "enableDisableCellIfNeededForKey a value 0");
}

TEST_F(BaseController, KeepsRowsWhenTheListComesBack) {
    auto controller = make();
    // Answering false keeps the row objects alive across a return to the list. The disabled
    // records hold specifiers, so rebuilt rows would no longer be the ones recorded.
    EXPECT_FALSE(send<bool>(controller, "shouldReloadSpecifiersOnResume"));
}

// --- appearance -----------------------------------------------------------------------------

TEST_F(BaseController, InstallsTintAndInvisibleSeparators) {
    auto controller = make();
    id appearance = send<id>(controller, "hb_appearanceSettings");
    uikit::RGBA tint, separator;
    ASSERT_TRUE(uikit::colorComponents(send<id>(appearance, "tintColor"), &tint));
    EXPECT_EQ(tint.red, 0.192);
    EXPECT_EQ(tint.green, 0.298);
    EXPECT_EQ(tint.blue, 0.365);
    EXPECT_EQ(tint.alpha, 1.0);
    ASSERT_TRUE(uikit::colorComponents(send<id>(appearance, "tableViewCellSeparatorColor"), &separator));
    EXPECT_EQ(separator.alpha, 0.0);

    SettingsScreen screen(controller);
    // Compares the same colour object, not equal components. The screen has to exist first,
    // because the appearance reaches the table when the list is displayed.
    EXPECT_EQ(send<id>(send<id>(controller, "table"), "separatorColor"),
              send<id>(appearance, "tableViewCellSeparatorColor"));
    // In UIKit, 1 is the on-drag mode: scrolling the list dismisses the keyboard.
    EXPECT_EQ(send<NSInteger>(send<id>(controller, "table"), "keyboardDismissMode"), 1);
}

// A 15 percent white overlay turns x into 0.85x + 0.15, so the method returns (c - 0.15) / 0.85.
// For 0.5 that is about 0.412, and 0.85 * 0.412 + 0.15 gives 0.5 again. Black comes out near
// -0.176: the result is not clamped to zero.
TEST_F(BaseController, HeaderColourUndoesAWhiteOverlay) {
    auto controller = make();
    struct Case {
        double r, g, b, a;
        double expected;
    } cases[] = {
        {1, 1, 1, 1, 1.0},
        {0.15, 0.15, 0.15, 1, 0.0},
        {0, 0, 0, 1, -0.15 / 0.85},
        {0.5, 0.5, 0.5, 1, 0.35 / 0.85},
        {0.5, 0.5, 0.5, 0.5, 0.35 / 0.85},  // alpha plays no part
    };
    for (const Case& c : cases) {
        id color = send<id>(controller, "getHeaderColorFromColor:", uikit::rgbColor(c.r, c.g, c.b, c.a));
        uikit::RGBA out;
        ASSERT_TRUE(uikit::colorComponents(color, &out));
        EXPECT_NEAR(out.red, c.expected, 1e-12) << c.r;
        EXPECT_NEAR(out.green, c.expected, 1e-12);
        EXPECT_NEAR(out.blue, c.expected, 1e-12);
        // The result is opaque even when the input has alpha 0.5.
        EXPECT_EQ(out.alpha, 1.0);
    }
    // A colour with no components counts as black.
    uikit::RGBA fromNothing;
    ASSERT_TRUE(uikit::colorComponents(send<id>(controller, "getHeaderColorFromColor:", nil), &fromNothing));
    EXPECT_NEAR(fromNothing.red, -0.15 / 0.85, 1e-12);
}

TEST_F(BaseController, TitleLabelIsAnEmptyCentredBoldLabelFillingTheTitleView) {
    auto controller = make();
    id label = send<id>(controller, "titleLabel");
    id titleView = send<id>(send<id>(controller, "navigationItem"), "titleView");
    ASSERT_TRUE(label);
    EXPECT_EQ(send<id>(label, "superview"), titleView);
    EXPECT_EQ(send<id>(label, "text"), nil);
    EXPECT_TRUE(uikit::fontIsBold(send<id>(label, "font")));
    EXPECT_EQ(send<double>(send<id>(label, "font"), "pointSize"), 17.0);
    EXPECT_EQ(send<NSInteger>(label, "textAlignment"), 1);
    EXPECT_FALSE(send<bool>(label, "translatesAutoresizingMaskIntoConstraints"));
    uikit::RGBA color;
    ASSERT_TRUE(uikit::colorComponents(send<id>(label, "textColor"), &color));
    EXPECT_EQ(std::vector<double>({color.red, color.green, color.blue, color.alpha}),
              std::vector<double>({0, 0, 0, 1}));

    // The title view gets an arbitrary size and a layout pass. As the label does not translate its
    // autoresizing mask, its frame can match only if constraints tie it to the title view.
    send(titleView, "setFrame:", CGRectMake(0, 0, 120, 30));
    send(titleView, "layoutIfNeeded");
    CGRect frame = send<CGRect>(label, "frame");
    EXPECT_TRUE(CGRectEqualToRect(frame, CGRectMake(0, 0, 120, 30)));
}

TEST_F(BaseController, SwitchesOffLargeTitlesOnTheOuterBarOnly) {
    auto controller = make();
    {
        SettingsScreen screen(controller);
        id outerBar = send<id>(screen.outer(), "navigationBar");
        id innerBar = send<id>(screen.inner(), "navigationBar");
        // Both bars are switched on first, so a false afterwards can come only from the
        // viewWillAppear: call below, which is repeated by hand because the screen was already
        // built.
        send(outerBar, "setPrefersLargeTitles:", true);
        send(innerBar, "setPrefersLargeTitles:", true);
        send(controller, "viewWillAppear:", false);
        EXPECT_FALSE(send<bool>(outerBar, "prefersLargeTitles"));
        EXPECT_TRUE(send<bool>(innerBar, "prefersLargeTitles"));
    }
    auto alone = make();
    // With a single navigation controller there is no outer one, so its bar must keep large
    // titles: the controller never falls back to the bar it sits in directly.
    auto nav = objc::adopt(send<id>(objc::alloc("UINavigationController"), "initWithRootViewController:", alone.get()));
    id bar = send<id>(nav, "navigationBar");
    send(bar, "setPrefersLargeTitles:", true);
    send(alone, "viewWillAppear:", false);
    EXPECT_TRUE(send<bool>(bar, "prefersLargeTitles"));
}

}  // namespace
}  // namespace prefs_test
