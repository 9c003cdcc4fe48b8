// Start-up in fresh app processes: the process filter, the five outcomes and
// the order in which the class extensions are installed, read back from the
// runtime and from the exported state record.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "TweakDevice.h"

using namespace tweaktest;

namespace {

// Lies under the installed-apps folder, so the filter lets it through on its path. Its bundle
// identifier is not among the seeded defaults, so a plain start-up here ends in the full
// installation.
constexpr const char* kNotes = "/var/containers/Bundle/Application/0D6C4A52-6B4E-4C39-9E0A-2B8F3C9D1E7A/Notes.app/Notes";
// Lies in neither of the application folders, so it is the executable name that gets this process
// through the filter.
constexpr const char* kSpringBoard = "/System/Library/CoreServices/SpringBoard.app/SpringBoard";

// Flattens one report entry to "kind class name", with the detail appended only when there is one.
// Replaced methods carry none, so leaving out the trailing space lets their rows equal the
// literals below exactly.
std::string row(const json& e) {
    return e["kind"].get<std::string>() + " " + e["class"].get<std::string>() + " " + e["name"].get<std::string>() +
           (e["detail"].get<std::string>().empty() ? "" : " " + e["detail"].get<std::string>());
}

// Keeps the report's order, so comparing two of these vectors checks the order of installation as
// well as its contents.
std::vector<std::string> rows(const json& report) {
    std::vector<std::string> out;
    for (const auto& e : report["extensions"]) out.push_back(row(e));
    return out;
}

// The rows of a start-up with nothing held back, in the order they must appear. Each property row
// is followed by its getter and setter, and the haptic replacement comes last. Moving, adding or
// dropping an extension in the tweak means changing this list too.
const std::vector<std::string>& fullInstallation() {
    static const std::vector<std::string> expected = {
        "property UINavigationController wendlow_pushBackPoppedVCEdgePanGestureRecognizer "
        "T@\"UIScreenEdgePanGestureRecognizer\",&,N",
        "added UINavigationController wendlow_pushBackPoppedVCEdgePanGestureRecognizer @@:",
        "added UINavigationController setWendlow_pushBackPoppedVCEdgePanGestureRecognizer: v@:@",
        "replaced UINavigationController _layoutTopViewController",
        "added UINavigationController gestureRecognizerShouldBegin: B@:@",
        "added UINavigationController gestureRecognizer:shouldRecognizeSimultaneouslyWithGestureRecognizer: B@:@@",
        "replaced UINavigationController viewDidLoad",
        "replaced UINavigationController popViewControllerAnimated:",
        "added UINavigationController rightToLeftPanGesture: v@:@",
        "replaced UINavigationController setViewControllers:",
        "property UIView wendlow_dismissPanGestureRecognizer T@\"UIPanGestureRecognizer\",&,N",
        "added UIView wendlow_dismissPanGestureRecognizer @@:",
        "added UIView setWendlow_dismissPanGestureRecognizer: v@:@",
        "property UIViewController wendlow_poppedViewController T@\"UIViewController\",&,N",
        "added UIViewController wendlow_poppedViewController @@:",
        "added UIViewController setWendlow_poppedViewController: v@:@",
        "replaced UINavigationController _finishInteractiveTransition:transitionContext:",
    };
    return expected;
}

// The same row that ends the full list. An excluded app with haptics on gets this one alone, and
// the slot check in the outcome test relies on it being the last row in both lists.
const std::vector<std::string> kHapticOnly = {
    "replaced UINavigationController _finishInteractiveTransition:transitionContext:"};

// The first entry with the tweak's name decides. A report without such an entry counts as not
// loaded.
bool wendlowLoaded(const json& report) {
    for (const auto& load : report["loads"]) {
        if (load["name"] == "Wendlow") return load["result"] == "loaded";
    }
    return false;
}

}  // namespace

// Which launch paths take part. A process the filter stops opens no store and
// touches no file; one that passes seeds the settings file.
TEST(ProcessFilter, DecidesFromLaunchPathAndExecutableName) {
    struct Case {
        const char* launchPath;
        bool passes;
    };
    // The paths sit on either side of each rule. A folder must match up to its slash, so
    // "ApplicationData" and "Applications2" fail. "FileProvider" counts anywhere in the executable
    // name and in either case, while "Spotlight" must be the whole name. An extension under
    // PlugIns is stopped although its path begins with the installed-apps folder.
    const Case cases[] = {
        {kNotes, true},
        {"/Applications/MobileSafari.app/MobileSafari", true},
        {kSpringBoard, true},
        {"/var/containers/Bundle/ApplicationData/Notes.app/Notes", false},  // only a near match
        {"/var/containers/Bundle/Applications2/Notes.app/Notes", false},
        {"/usr/libexec/backboardd", false},
        {"/Applications/Files.app/MyFileProviderDaemon", false},
        {"/Applications/Files.app/MYFILEPROVIDER", false},
        {"/Applications/AdSheet.app/AdSheet", false},
        {"/Applications/InCallService.app/InCallService", false},
        {"/Applications/Spotlight.app/Spotlight", false},
        {"/Applications/SpotlightHelper.app/SpotlightHelper", true},  // only begins with one of the names
        {"/var/containers/Bundle/Application/ABC/Notes.app/PlugIns/Share.appex/Share", false},
        {"/usr/libexec/SpringBoard", true},  // the name alone lets SpringBoard in
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.launchPath);
        TweakDevice device;
        // An empty path cannot be installed, because host() drops the first character and
        // substr(1) throws on an empty string. A dummy app stands in for it, while the process is
        // still started with the empty argv[0].
        device.installApp(c.launchPath[0] ? c.launchPath : "/x/y", "com.example.app");
        json report = device.run(c.launchPath);
        ASSERT_FALSE(report.is_null());
        // Must hold before the checks below mean anything: a module that never loaded would also
        // leave no store, no file and no extensions, and the stopped cases would then pass for the
        // wrong reason.
        ASSERT_TRUE(wendlowLoaded(report));
        EXPECT_EQ(!report["state"]["preferences"].is_null(), c.passes);
        // The device starts with the preferences folder but no settings file, so the file can
        // exist here only if this start-up wrote it.
        EXPECT_EQ(fs::exists(device.settingsFile()), c.passes);
        if (!c.passes) {
            EXPECT_TRUE(report["fileAccesses"].empty()) << report["fileAccesses"].dump();
            EXPECT_TRUE(report["extensions"].empty());
            EXPECT_FALSE(report["state"]["enabled"].get<bool>());  // never bound
            // Nothing asked for the launch path before the loader and the
            // tweak did: the arguments come from memory, not from the kernel's
            // files, and the tweak itself still touches no file.
            json unprimed = device.run(c.launchPath, {"--unprimed"});
            ASSERT_FALSE(unprimed.is_null());
            // Only paths that begin with /proc/ are refused. Other accesses may show up in this
            // run, since the launch path was not asked for in advance.
            for (const auto& path : unprimed["fileAccesses"]) {
                EXPECT_EQ(path.get<std::string>().rfind("/proc/", 0), std::string::npos) << path;
            }
            EXPECT_TRUE(unprimed["state"]["preferences"].is_null());
        } else {
            // The recorder works: the passing start-up is seen reading the domain.
            EXPECT_FALSE(report["fileAccesses"].empty());
        }
    }
}

// The five outcomes, each from its stored settings and bundle.
TEST(StartUp, EndsInTheOutcomeOfItsSettingsAndBundle) {
    // A missing bundle means no Info.plist is written, and the expected appName is then JSON null.
    // The installed rows are compared in order.
    struct Case {
        const char* name;
        const char* launchPath;
        std::optional<std::string> bundle;
        std::string settings;  // plist body; empty: no settings file
        std::vector<std::string> installed;
        json appName;
        bool simultaneous;
    };
    const std::string migrated = "<key>alreadyMigratedToAltList</key><true/>";
    // Where a case stops shows in appName: switched off leaves it null although the app has an
    // identifier, while the barred home screen has already recorded it. A missing identifier is
    // handled like an excluded app. In "Messenger excluded" the old-form key has to be migrated
    // before the list is consulted in that same start-up, and exclusion also keeps simultaneous
    // recognition off.
    const Case cases[] = {
        {"full", kNotes, "com.apple.mobilenotes", "", fullInstallation(), "com.apple.mobilenotes", false},
        {"no list stored", kNotes, "com.apple.mobilenotes", migrated, fullInstallation(), "com.apple.mobilenotes",
         false},
        {"switched off", kNotes, "com.apple.mobilenotes", "<key>enabled</key><false/>", {}, nullptr, false},
        {"home screen not allowed", kSpringBoard, "com.apple.springboard", "", {}, "com.apple.springboard", false},
        {"home screen allowed", kSpringBoard, "com.apple.springboard",
         "<key>springboardInjectionEnabled</key><true/>", fullInstallation(), "com.apple.springboard", false},
        {"excluded", kNotes, "com.apple.mobilenotes",
         migrated + "<key>blacklistedApps</key><array><string>com.apple.mobilenotes</string></array>", kHapticOnly,
         "com.apple.mobilenotes", false},
        {"excluded without haptics", kNotes, "com.apple.mobilenotes",
         migrated + "<key>hapticFeedbackEnabled</key><false/>"
                    "<key>blacklistedApps</key><array><string>com.apple.mobilenotes</string></array>",
         {}, "com.apple.mobilenotes", false},
        {"excluded by the seeded defaults", "/var/containers/Bundle/Application/X/Spotify.app/Spotify",
         "com.spotify.client", "", kHapticOnly, "com.spotify.client", false},
        {"no bundle identifier", kNotes, std::nullopt, "", kHapticOnly, nullptr, false},
        {"Messages", "/Applications/MobileSMS.app/MobileSMS", "com.apple.MobileSMS", "", fullInstallation(),
         "com.apple.MobileSMS", true},
        {"Messenger", "/var/containers/Bundle/Application/Y/Messenger.app/Messenger", "com.facebook.Messenger", "",
         fullInstallation(), "com.facebook.Messenger", true},
        {"Messenger excluded", "/var/containers/Bundle/Application/Y/Messenger.app/Messenger",
         "com.facebook.Messenger", "<key>com.facebook.Messenger</key><string>YES</string>", kHapticOnly,
         "com.facebook.Messenger", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TweakDevice device;
        device.installApp(c.launchPath, c.bundle);
        // Absent and present files take different routes: only an absent one is seeded with the
        // default list. Writing an empty dictionary instead would leave Spotify off the list, and
        // its case would get the full installation.
        if (!c.settings.empty()) device.writeSettings(c.settings);
        json report = device.run(c.launchPath);
        ASSERT_FALSE(report.is_null());
        EXPECT_EQ(rows(report), c.installed);
        EXPECT_EQ(report["state"]["appName"], c.appName);
        EXPECT_EQ(report["state"]["shouldRecognizeSimultaneousGestures"].get<bool>(), c.simultaneous);
        // Holds for the switched-off case too, because the switch itself is read from the store.
        EXPECT_EQ(report["state"]["preferences"], "HBPreferences");

        // The runtime agrees with what was asked of it: every method that changed
        // is the tweak's, and each replacement's previous implementation was kept.
        std::set<std::string> changed;
        for (auto& [cls, change] : report["changes"].items()) {
            for (auto& [selector, how] : change["methods"].items()) {
                EXPECT_TRUE(how["fromTweak"].get<bool>()) << cls << " " << selector;
                // Methods and properties go into one set as "class name". A property and its
                // getter share a name and collapse into one entry, so the 17 rows of the full
                // installation give 14 entries.
                changed.insert(cls + " " + selector);
            }
            for (auto& [property, attributes] : change["properties"].items()) {
                changed.insert(cls + " " + property);
                // The runtime kept its own copy of what start-up handed it in scratch storage.
                static const std::map<std::string, std::string> declared = {
                    {"wendlow_pushBackPoppedVCEdgePanGestureRecognizer", "T@\"UIScreenEdgePanGestureRecognizer\",&,N"},
                    {"wendlow_dismissPanGestureRecognizer", "T@\"UIPanGestureRecognizer\",&,N"},
                    {"wendlow_poppedViewController", "T@\"UIViewController\",&,N"}};
                // at() throws for a property that is not in the map, so an unexpected one fails
                // the test instead of being passed over.
                EXPECT_EQ(attributes, declared.at(property));
            }
        }
        std::set<std::string> expected;
        // Reduces each row to the same "class name" form by reading three words and ignoring the
        // detail. This works because kinds, class names and selectors contain no spaces.
        for (const auto& r : c.installed) {
            std::istringstream words(r);
            std::string kind, cls, name;
            words >> kind >> cls >> name;
            expected.insert(cls + " " + name);
        }
        EXPECT_EQ(changed, expected);
        const json& slots = report["state"]["slots"];
        // The size is enough to tell the outcomes apart, since the other lists hold one row or
        // none.
        bool full = c.installed.size() == fullInstallation().size();
        EXPECT_EQ(slots["previousLayoutTopViewController"].get<bool>(), full);
        EXPECT_EQ(slots["previousSetViewControllers"].get<bool>(), full);
        // Unlike the two slots above, this one is filled in the haptic-only outcome as well. The
        // emptiness check must come first, because back() on an empty vector is undefined.
        EXPECT_EQ(slots["previousFinishInteractiveTransition"].get<bool>(),
                  !c.installed.empty() && c.installed.back() == kHapticOnly.back());
    }
}

// The state record's option variables come from the store, defaults first.
TEST(StartUp, BindsTheOptionsWithTheirDefaults) {
    TweakDevice device;
    device.installApp(kNotes, "com.apple.mobilenotes");
    // The state is copied out of the temporary report. Should the run fail, indexing the null
    // report yields null, and the expectations below fail without a crash.
    json defaults = device.run(kNotes)["state"];
    EXPECT_EQ(defaults["enabled"], true);
    EXPECT_EQ(defaults["backGestureOnWholePageEnabled"], true);
    EXPECT_EQ(defaults["restorePreviousVCEnabled"], true);
    EXPECT_EQ(defaults["hapticFeedbackEnabled"], true);
    EXPECT_EQ(defaults["hapticFeedbackStrength"], 0);
    EXPECT_EQ(defaults["springboardInjectionEnabled"], false);
    EXPECT_EQ(defaults["functions"]["setDefaultBlacklistedApps"], true);
    EXPECT_EQ(defaults["functions"]["migrateAppListToAltList"], true);

    // A second device, so the file seeded by the first run cannot affect this one. Every value
    // stored here differs from its default, for example strength 2 against 0, so a default cannot
    // pass for a value that was read.
    TweakDevice stored;
    stored.installApp(kNotes, "com.apple.mobilenotes");
    stored.writeSettings(
        "<key>backGestureOnWholePageEnabled</key><false/><key>restorePreviousVCEnabled</key><false/>"
        "<key>hapticFeedbackStrength</key><integer>2</integer><key>springboardInjectionEnabled</key><true/>");
    json state = stored.run(kNotes)["state"];
    EXPECT_EQ(state["backGestureOnWholePageEnabled"], false);
    EXPECT_EQ(state["restorePreviousVCEnabled"], false);
    EXPECT_EQ(state["hapticFeedbackStrength"], 2);
    EXPECT_EQ(state["springboardInjectionEnabled"], true);
}

// Values of the wrong kind: start-up still ends where it should, nothing
// crashes, and what reads found stays stored as it was.
TEST(StartUp, SurvivesBadStoredValues) {
    const std::string migrated = "<key>alreadyMigratedToAltList</key><true/>";
    struct Case {
        const char* name;
        std::string settings;
        bool excluded;
        json strength;
    };
    // A string equal to the app's identifier is not taken as a list of one, but a proper string
    // inside a mixed array still excludes. For the strength, the string "2" reads as 2, 7 comes
    // through unclamped, and an array gives the default 0.
    const Case cases[] = {
        {"list is a string", migrated + "<key>blacklistedApps</key><string>com.apple.mobilenotes</string>", false, 0},
        {"list is a dictionary", migrated + "<key>blacklistedApps</key><dict><key>a</key><true/></dict>", false, 0},
        {"list holds non-strings", migrated + "<key>blacklistedApps</key><array><integer>1</integer><true/>"
                                              "<dict/><string>com.apple.mobilenotes</string></array>", true, 0},
        {"list holds only non-strings", migrated + "<key>blacklistedApps</key><array><integer>1</integer></array>",
         false, 0},
        {"strength is a string", migrated + "<key>hapticFeedbackStrength</key><string>2</string>", false, 2},
        {"strength is out of range", migrated + "<key>hapticFeedbackStrength</key><integer>7</integer>", false, 7},
        {"strength is a list", migrated + "<key>hapticFeedbackStrength</key><array/>", false, 0},
        {"switch is a string", migrated + "<key>enabled</key><string>YES</string>", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TweakDevice device;
        device.installApp(kNotes, "com.apple.mobilenotes");
        device.writeSettings(c.settings);
        // The migrated flag in every case is what makes a byte comparison possible: without it the
        // migration would rewrite the file with the list and the flag.
        const std::string before = readBytes(device.settingsFile());
        json report = device.run(kNotes);
        ASSERT_FALSE(report.is_null());
        EXPECT_EQ(rows(report), c.excluded ? kHapticOnly : fullInstallation());
        EXPECT_EQ(report["state"]["hapticFeedbackStrength"], c.strength);
        EXPECT_EQ(readBytes(device.settingsFile()), before);
    }

    // A settings file that is not a property list reads as empty: every option
    // at its default, the full outcome, and the unreadable bytes kept aside.
    TweakDevice device;
    device.installApp(kNotes, "com.apple.mobilenotes");
    writeBytes(device.settingsFile(), "this is not a property list");
    json report = device.run(kNotes);
    ASSERT_FALSE(report.is_null());
    EXPECT_EQ(rows(report), fullInstallation());
    bool keptAside = false;
    // Looks for the bytes under any file name in the folder, so the test does not depend on what
    // the kept copy is called.
    for (const auto& entry : fs::directory_iterator(device.settingsFile().parent_path())) {
        if (readBytes(entry.path()) == "this is not a property list") keptAside = true;
    }
    EXPECT_TRUE(keptAside);
}
