// The Preferences framework stand-in, CepheiPrefs and AltList: row files,
// specifiers, sections, the inherited value storage, cells and their
// controls, detail rows, the application list, and driving rows by hand.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "AltList/ATLApplicationListMultiSelectionController.h"
#include "DeviceFolder.h"
#include "Foundation/Foundation.h"
#include "Preferences/Driving.h"
#include "Preferences/PSListController.h"
#include "Preferences/PSSpecifier.h"
#include "Preferences/SpecifierLoader.h"
#include "UIKit/UIKit.h"
#include "objc/define.h"

namespace {

using objc::send;
namespace fs = std::filesystem;

// A path as the device sees it. The fixture writes files under it through the device folder, and
// the framework reads them back by the same path.
constexpr const char* kBundle = "/var/jb/Library/PreferenceBundles/Test.bundle";

// Twelve items, of which eleven become specifiers, because the bare string is no row. The tests
// pick some by position: Flag is 2, Level 3, Apps 7 and Nowhere 10. A row added in the middle
// shifts these, and the counts of sections and rows as well.
constexpr const char* kRows = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>title</key><string>Test List</string><key>items</key><array>
  <dict><key>cell</key><string>PSSwitchCell</string><key>key</key><string>loose</string><key>label</key><string>Loose</string></dict>
  <dict><key>cell</key><string>PSGroupCell</string><key>label</key><string>First</string><key>footerText</key><string>Says why.</string></dict>
  <dict><key>cell</key><string>PSSwitchCell</string><key>key</key><string>flag</string><key>label</key><string>Flag</string>
        <key>default</key><true/><key>defaults</key><string>com.example.test</string>
        <key>PostNotification</key><string>com.example.test/Changed</string></dict>
  <dict><key>cell</key><string>PSSegmentCell</string><key>key</key><string>level</string><key>label</key><string>Level</string>
        <key>default</key><integer>1</integer><key>defaults</key><string>com.example.test</string>
        <key>validValues</key><array><integer>0</integer><integer>1</integer><integer>2</integer></array>
        <key>validTitles</key><array><string>Low</string><string>Mid</string><string>High</string></array></dict>
  <dict><key>cell</key><string>PSSliderCell</string><key>key</key><string>amount</string><key>label</key><string>Amount</string>
        <key>min</key><real>0</real><key>max</key><real>10</real><key>defaults</key><string>com.example.test</string></dict>
  <dict><key>cell</key><string>PSEditTextCell</string><key>key</key><string>name</string><key>label</key><string>Name</string>
        <key>defaults</key><string>com.example.test</string></dict>
  <dict><key>cell</key><string>PSGroupCell</string></dict>
  <dict><key>cell</key><string>PSLinkListCell</string><key>key</key><string>apps</string><key>label</key><string>Apps</string>
        <key>detail</key><string>ATLApplicationListMultiSelectionController</string>
        <key>defaults</key><string>com.example.test</string><key>PostNotification</key><string>com.example.test/Changed</string></dict>
  <dict><key>cell</key><string>PSTitleValueCell</string><key>label</key><string>Version</string><key>default</key><string>2.0</string></dict>
  <dict><key>cell</key><string>PSMysteryCell</string><key>label</key><string>Odd</string></dict>
  <string>not a row</string>
  <dict><key>cell</key><string>PSLinkCell</string><key>label</key><string>Nowhere</string><key>detail</key><string>NoSuchController</string></dict>
</array></dict></plist>)";

class Preferences : public ::testing::Test {
protected:
    // The files are in place before any test opens the bundle. Each test has its own device
    // folder, so values stored by one are not found by another.
    void SetUp() override {
        device.write(std::string(kBundle) + "/Rows.plist", kRows);
        device.write(std::string(kBundle) + "/Info.plist",
                     "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>com.example.bundle</string></dict></plist>");
    }

    // A plain list controller with the rows of the fixture file, on screen
    // in a navigation controller.
    id showList() {
        list = objc::adopt(send<id>(objc::alloc("PSListController"), "init"));
        // The bundle comes first, because the name "Rows" given on the next line is looked up
        // inside it.
        send(list, "setBundle:", send<id>(objc::cls("NSBundle"), "bundleWithPath:", ns::string(kBundle)));
        // The list is also the target of its rows, so reading and storing a value goes through it.
        send(list, "setSpecifiers:", send<id>(list, "loadSpecifiersFromPlistName:target:", ns::string("Rows"), list.get()));
        window = objc::adopt(send<id>(objc::alloc("UIWindow"), "initWithFrame:", uikit::screenBounds()));
        nav = objc::adopt(send<id>(objc::alloc("UINavigationController"), "initWithRootViewController:", list.get()));
        send(window, "setRootViewController:", nav.get());
        send(window, "makeKeyAndVisible");
        // Lays the window out at once, so that the table and its cells exist when the test starts
        // asking for them.
        send(window, "layoutIfNeeded");
        // A bare pointer; the fixture keeps the reference until the test is over.
        return list;
    }
    void TearDown() override {
        // Tests that never called showList have no window. In the others the controllers are taken
        // off the window here, while the pool and the device folder still exist.
        if (window) send(window, "setRootViewController:", nil);
    }
    // Reads the stored value from the domain itself and not through the controller, so a test sees
    // what was really kept. It is nil when nothing was stored.
    id domainValue(const char* key) { return ns::PreferenceDomain::named("com.example.test").object(key); }

    // Members are destroyed in reverse order: first the controllers and the window, then the pool
    // with what it holds, and the device folder last. Whatever still touches preferences while it
    // goes finds the folder there.
    testing_support::DeviceFolder device;
    objc::AutoreleasePool pool;
    objc::Strong<> list, window, nav;
};

TEST_F(Preferences, RowFilesBecomeSpecifiersWithTheKindsNumberedAsOnThePhone) {
    // No target is given, which is why the description checked below ends in "(null)".
    id specifiers = preferences::specifiersFromPlist(ns::readPropertyList(std::string(kBundle) + "/Rows.plist"), nil);
    std::vector<std::pair<std::string, NSInteger>> kinds;
    for (id s : ns::items(specifiers)) kinds.emplace_back(ns::text(send<id>(s, "name")), send<NSInteger>(s, "cellType"));
    // The malformed item is left out; the unknown kind is shown as static text.
    EXPECT_EQ(kinds, (std::vector<std::pair<std::string, NSInteger>>{
                         {"Loose", 6}, {"First", 0}, {"Flag", 6}, {"Level", 9}, {"Amount", 5}, {"Name", 8},
                         {"", 0}, {"Apps", 2}, {"Version", 4}, {"Odd", 7}, {"Nowhere", 1}}));
    // A name that is not known gives -1 here. The loader turns that case into static text, so the
    // "PSMysteryCell" row above came out as 7.
    const std::pair<const char*, NSInteger> named[] = {{"PSGroupCell", 0}, {"PSLinkCell", 1}, {"PSLinkListCell", 2},
                                                       {"PSListItemCell", 3}, {"PSTitleValueCell", 4}, {"PSSliderCell", 5},
                                                       {"PSSwitchCell", 6}, {"PSStaticTextCell", 7}, {"PSEditTextCell", 8},
                                                       {"PSSegmentCell", 9}, {"PSButtonCell", 13}, {"PSNothing", -1}};
    for (auto [name, type] : named) EXPECT_EQ(preferences::cellTypeNamed(name), type) << name;

    id flag = ns::at(specifiers, 2);
    EXPECT_EQ(ns::text(send<id>(flag, "propertyForKey:", ns::string("PostNotification"))), "com.example.test/Changed");
    // The row file gives no separate identifier; it is taken from the row's key.
    EXPECT_EQ(ns::text(send<id>(flag, "identifier")), "flag");
    // The detail controller is written as a name in the row file and comes back as a class. The
    // next check is the other case, a name that no class has, which gives null.
    EXPECT_EQ(send<Class>(ns::at(specifiers, 7), "detailControllerClass"),
              objc_getClass("ATLApplicationListMultiSelectionController"));
    EXPECT_EQ(send<Class>(ns::at(specifiers, 10), "detailControllerClass"), nullptr);
    EXPECT_EQ(ns::describe(flag), ns::formatText("<PSSpecifier %p: ID flag, Name \"Flag\" target (null)>", static_cast<void*>(flag)));
    // A target is named by its class and its address, spelled as %p spells them.
    id level = ns::at(specifiers, 3);
    auto target = objc::adopt(send<id>(objc::alloc("NSObject"), "init"));
    send(level, "setTarget:", target.get());
    EXPECT_EQ(ns::describe(level), ns::formatText("<PSSpecifier %p: ID level, Name \"Level\" target <NSObject: %p>>",
                                                  static_cast<void*>(level), static_cast<void*>(target.get())));
    // The specifier may live on in the pool after the local target is released at the end of the
    // test, so it is unhooked first.
    send(level, "setTarget:", static_cast<id>(nil));
}

TEST_F(Preferences, BadRowFilesGiveNoRows) {
    // Well formed, but its items are a string where an array is needed.
    device.write(std::string(kBundle) + "/Broken.plist", "<plist><dict><key>items</key><string>no</string></dict></plist>");
    device.write(std::string(kBundle) + "/Garbage.plist", "\x01\x02 not a plist");
    auto controller = objc::adopt(send<id>(objc::alloc("PSListController"), "init"));
    send(controller, "setBundle:", send<id>(objc::cls("NSBundle"), "bundleWithPath:", ns::string(kBundle)));
    // Three ways to have no rows: items of the wrong kind, bytes that are no property list, and no
    // file at all. Each gives nil, which callers can tell from an empty list.
    for (const char* name : {"Broken", "Garbage", "Missing"}) {
        EXPECT_EQ(send<id>(controller, "loadSpecifiersFromPlistName:target:", ns::string(name), controller.get()), nil) << name;
    }
    std::string log;
    for (auto& line : ns::readSystemLog()) log += line + "\n";
    // A missing file is named in the system log, so that a misspelt name can be traced.
    EXPECT_NE(log.find("Missing.plist"), std::string::npos) << log;
}

TEST_F(Preferences, GroupsStartSectionsAndRowsAreFoundByIndexPath) {
    // The title checked next comes from the row file and not from the controller, which was never
    // given one here.
    id controller = showList();
    EXPECT_EQ(ns::text(send<id>(controller, "title")), "Test List");
    id table = send<id>(controller, "table");
    EXPECT_EQ(send<id>(table, "dataSource"), controller);
    EXPECT_EQ(send<id>(table, "delegate"), controller);
    EXPECT_EQ(send<NSInteger>(table, "numberOfSections"), 3);  // the loose row, then two groups
    // Flag, Level, Amount and Name. The group row itself opens the section and is not counted as
    // one of its rows.
    EXPECT_EQ(send<NSInteger>(table, "numberOfRowsInSection:", NSInteger(1)), 4);
    EXPECT_EQ(ns::text(send<id>(controller, "tableView:titleForFooterInSection:", table, NSInteger(1))), "Says why.");

    // Level is the second row of the second section, so both numbers are 1, counted from 0.
    id level = preferences::findRow(controller, "level");
    id path = send<id>(controller, "indexPathForSpecifier:", level);
    EXPECT_EQ(send<NSInteger>(path, "section"), 1);
    EXPECT_EQ(send<NSInteger>(path, "row"), 1);
    EXPECT_EQ(send<id>(controller, "specifierAtIndexPath:", path), level);
    // A path outside the table gives nil and no exception.
    EXPECT_EQ(send<id>(controller, "specifierAtIndexPath:", uikit::indexPath(9, 1)), nil);

    // Every row's path leads back to it, the loose one before the first group
    // too; a group row names its section and no row.
    NSInteger groupsSeen = 0;
    // Goes there and back for each specifier, because the two lookups have to agree: specifier to
    // path, then path to the very same object.
    for (id s : ns::items(send<id>(controller, "specifiers"))) {
        id at = send<id>(controller, "indexPathForSpecifier:", s);
        if (send<NSInteger>(s, "cellType") == PSGroupCell) {
            EXPECT_EQ(send<NSInteger>(at, "row"), NSNotFound);
            // The count goes up before it is compared, so the first group is expected in section
            // 1. Section 0 belongs to the loose row; a list that began with a group would start at
            // 0 instead.
            EXPECT_EQ(send<NSInteger>(at, "section"), ++groupsSeen);  // after the loose row's section
        } else {
            EXPECT_EQ(send<id>(controller, "specifierAtIndexPath:", at), s) << ns::describe(s);
        }
    }

    auto stranger = objc::adopt(send<id>(objc::alloc("PSSpecifier"), "init"));
    // A specifier that is not in the list still gets a path object, with both numbers NSNotFound.
    // A group row has only its row so marked, so the section is what tells the two apart.
    id missing = send<id>(controller, "indexPathForSpecifier:", stranger.get());
    EXPECT_EQ(send<NSInteger>(missing, "row"), NSNotFound);
    EXPECT_EQ(send<NSInteger>(missing, "section"), NSNotFound);

    id group = send<id>(controller, "specifiersInGroup:", NSInteger(1));
    // Unlike the table's count of 4, this one includes the group row, and it comes first. It is an
    // ASSERT because the next line takes the first element.
    ASSERT_EQ(ns::count(group), 5u);  // the group row and its four rows
    EXPECT_EQ(send<NSInteger>(ns::at(group, 0), "cellType"), PSGroupCell);
    EXPECT_EQ(ns::count(send<id>(controller, "specifiersInGroup:", NSInteger(7))), 0u);
    // A negative index is answered with nil, like a path outside the table.
    EXPECT_EQ(send<id>(controller, "specifierAtIndex:", NSInteger(-1)), nil);
}

TEST_F(Preferences, RowsWithADefaultsDomainKeepTheirValuesThereAndPost) {
    id controller = showList();
    id flag = preferences::findRow(controller, "flag");
    // Nothing has been stored yet, so the value is the one the row file gives as default.
    EXPECT_TRUE(ns::boolValue(send<id>(controller, "readPreferenceValue:", flag)));  // the default

    int posts = 0;
    auto center = CFNotificationCenterGetDarwinNotifyCenter();
    // The callback is a plain function and can capture nothing, so the counter travels as the
    // observer pointer. The same pointer is what the removal below goes by.
    CFNotificationCenterAddObserver(
        center, &posts, [](CFNotificationCenterRef, void* o, CFStringRef, const void*, CFDictionaryRef) { ++*static_cast<int*>(o); },
        ns::string("com.example.test/Changed"), nullptr, CFNotificationSuspensionBehaviorDeliverImmediately);
    std::string error;
    // With no state given the switch is flipped from what it shows: the default was on, so off is
    // stored.
    ASSERT_TRUE(preferences::toggleRow(controller, "flag", std::nullopt, &error)) << error;
    EXPECT_FALSE(ns::boolValue(domainValue("flag")));
    EXPECT_FALSE(ns::boolValue(send<id>(controller, "readPreferenceValue:", flag)));
    // The notification arrives through the main run loop, so the loop is turned until it does, for
    // at most five seconds. Checking straight away would find 0.
    ns::RunLoop::main().runUntil([&] { return posts > 0; }, std::chrono::seconds(5));
    EXPECT_EQ(posts, 1);
    // The centre is shared by the whole process and holds the address of a local, so the observer
    // has to go before this function returns.
    CFNotificationCenterRemoveEveryObserver(center, &posts);

    // A row without a domain is nobody's to store.
    send(controller, "setPreferenceValue:specifier:", ns::number(true), preferences::findRow(controller, "loose"));
    // The row has no "defaults" entry, so setting it through the controller leaves nothing in the
    // test's domain.
    EXPECT_EQ(domainValue("loose"), nil);
}

TEST_F(Preferences, ControlsShowTheRowValueAndHandTheUsersChangeToTheSetter) {
    // Stored before the list is built, so the cells find these values when they are made. The 2
    // has to win over the row file's default of 1.
    ns::PreferenceDomain::named("com.example.test").setObject("level", ns::number(2));
    ns::PreferenceDomain::named("com.example.test").setObject("name", ns::string("Ada"));
    id controller = showList();
    std::map<std::string, std::string> shown;
    // Rows without a key are filed under their label, which is how "Version" is found below.
    for (auto& row : preferences::rows(controller)) shown[row.key.empty() ? row.label : row.key] = row.value;
    EXPECT_EQ(shown["flag"], "on");
    // The value is shown by its title: 2 is the third of the valid values, and "High" the third of
    // the titles. Choosing "Low" further down goes the other way and stores 0.
    EXPECT_EQ(shown["level"], "High");
    EXPECT_EQ(shown["name"], "Ada");
    EXPECT_EQ(shown["Version"], "2.0");

    std::string error;
    ASSERT_TRUE(preferences::chooseSegment(controller, "level", "Low", &error)) << error;
    EXPECT_EQ(ns::integerValue(domainValue("level")), 0);
    // Inside the row's range, which the file sets from 0 to 10.
    ASSERT_TRUE(preferences::setSliderValue(controller, "amount", 7.5, &error)) << error;
    EXPECT_DOUBLE_EQ(ns::doubleValue(domainValue("amount")), 7.5);
    // Here the row is named by its label, "Name", while the value is stored under its key, "name".
    ASSERT_TRUE(preferences::setText(controller, "Name", "Grace", &error)) << error;
    EXPECT_EQ(ns::text(domainValue("name")), "Grace");

    // The exact wording is checked: a row that is not there, and a row whose cell is of the wrong
    // kind for the action.
    struct Refusal {
        const char* row;
        std::string error;
    } refusals[] = {{"nothing", "no row \"nothing\""},
                    {"level", "row \"level\" is a PSSegmentCell, not a PSSwitchTableCell"}};
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(preferences::toggleRow(controller, r.row, true, &error));
        EXPECT_EQ(error, r.error);
    }
    // No segment has this title, so nothing is chosen and the call reports failure.
    EXPECT_FALSE(preferences::chooseSegment(controller, "level", "Max", &error));

    // A disabled control refuses, as it would a finger.
    send(send<id>(preferences::cellForRow(controller, preferences::findRow(controller, "flag")), "control"), "setEnabled:", false);
    EXPECT_FALSE(preferences::toggleRow(controller, "flag", false, &error));
    EXPECT_EQ(error, "row \"flag\" is disabled");
}

TEST_F(Preferences, ApplicationListShowsTheDevicesAppsAndHandsTheSelectionToTheRow) {
    // Writes only an Info.plist, which is all the list needs to know an app. The entries differ
    // from app to app so that each way of finding a name is used.
    auto app = [&](const std::string& folder, const std::string& infoEntries) {
        device.write(folder + "/Info.plist", "<plist version=\"1.0\"><dict>" + infoEntries + "</dict></plist>");
    };
    app("/Applications/Notes.app", "<key>CFBundleIdentifier</key><string>com.example.notes</string>"
                                   "<key>CFBundleDisplayName</key><string>Notes</string>");
    // Installed apps sit one folder deeper than the system's, below a folder of their own. This
    // one has a bundle name but no display name, so it is listed as "Aviary" and not as "Bird".
    app("/var/containers/Bundle/Application/1111-AAAA/Bird.app",
        "<key>CFBundleIdentifier</key><string>com.example.bird</string><key>CFBundleName</key><string>Aviary</string>");
    // With no name of either kind the folder's name serves, without its ending: "Maps".
    app("/var/containers/Bundle/Application/2222-BBBB/Maps.app", "<key>CFBundleIdentifier</key><string>com.example.maps</string>");
    // Without an identifier there is nothing to store for the app, so it does not appear in the
    // list.
    app("/Applications/Broken.app", "<key>CFBundleName</key><string>No Identifier</string>");
    ns::PreferenceDomain::named("com.example.test").setObject("apps", ns::array({ns::string("com.example.maps")}));

    id controller = showList();
    std::string error;
    // Tapping gives back the controller that the row opens, or nil with a reason.
    id detail = preferences::tapRow(controller, "apps", &error);
    ASSERT_TRUE(detail) << error;
    EXPECT_TRUE(send<bool>(detail, "isKindOfClass:", objc_getClass("ATLApplicationListMultiSelectionController")));
    // The detail list holds the very specifier that was tapped, so it knows the domain and key in
    // which to keep the selection.
    EXPECT_EQ(send<id>(detail, "specifier"), preferences::findRow(controller, "apps"));

    std::vector<std::string> apps;
    for (auto& row : preferences::rows(detail)) {
        // Group headings also come back as rows, with a negative row number, and are passed over.
        if (row.row >= 0) apps.push_back(row.label + "=" + row.value);
    }
    // Sorted by the name shown. Maps is on because its identifier was already stored before the
    // list was opened.
    EXPECT_EQ(apps, (std::vector<std::string>{"Aviary=off", "Maps=on", "Notes=off"}));

    ASSERT_TRUE(preferences::toggleRow(detail, "Notes", true, &error)) << error;
    ASSERT_TRUE(preferences::toggleRow(detail, "Maps", false, &error)) << error;
    ASSERT_TRUE(preferences::toggleRow(detail, "Aviary", true, &error)) << error;
    // The stored order is the order of turning on, not that of the names: Maps is taken out, Notes
    // is added, then Aviary after it. The arrays are compared by their printed form, which
    // includes the order.
    EXPECT_EQ(ns::describe(domainValue("apps")),
              ns::describe(ns::array({ns::string("com.example.notes"), ns::string("com.example.bird")})));
}

TEST_F(Preferences, RootListControllerTakesItsAppearance) {
    auto controller = objc::adopt(send<id>(objc::alloc("HBRootListController"), "init"));
    auto appearance = objc::adopt(send<id>(objc::alloc("HBAppearanceSettings"), "init"));
    id separator = uikit::whiteColor(0, 0);
    send(appearance, "setTableViewCellSeparatorColor:", separator);
    id tint = uikit::rgbColor(0.1, 0.2, 0.3);
    send(appearance, "setTintColor:", tint);
    // Set before the view is first asked for, so the table built with the view can take the
    // colours.
    send(controller, "hb_setAppearanceSettings:", appearance.get());
    EXPECT_EQ(send<id>(controller, "hb_appearanceSettings"), appearance.get());
    // Asking for the view is what loads it, so this has to come before the table is looked at.
    id view = send<id>(controller, "view");
    // Compares objects and not colour values: the table must hold the same separator it was
    // handed.
    EXPECT_EQ(send<id>(send<id>(controller, "table"), "separatorColor"), separator);
    // The list and every view inside it take the tint.
    EXPECT_EQ(send<id>(view, "tintColor"), tint);
    EXPECT_EQ(send<id>(send<id>(controller, "table"), "tintColor"), tint);
}

TEST_F(Preferences, InstalledApplicationsAreSortedByName) {
    // Written in the opposite order to the one expected, and with no name in either file, so the
    // names come from the folders.
    device.write("/Applications/zeta.app/Info.plist",
                 "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>z</string></dict></plist>");
    device.write("/Applications/Alpha.app/Info.plist",
                 "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><string>a</string></dict></plist>");
    auto apps = altlist::installedApplications();
    // Stops here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(apps.size(), 2u);
    EXPECT_EQ(apps[0].name, "Alpha");
    EXPECT_EQ(apps[1].name, "zeta");
    // The path is given as the device sees it, not as the place in the test's folder where the
    // file really lies.
    EXPECT_EQ(apps[1].bundlePath, "/Applications/zeta.app");
}

}  // namespace
