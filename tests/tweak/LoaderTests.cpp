// The injection loader as an app process meets it: every library of the
// tweak folder, in name order, decided by the filter plist beside it.
#include <gtest/gtest.h>

#include "TweakDevice.h"

using namespace tweaktest;

// Fills the tweak folder of a fresh device with copies of one probe module under different names
// and filters, starts an app, and compares the loads in its report with a full ordered list. An
// extra entry therefore fails as surely as a missing one. All files must be in place before
// device.run, because the report describes that one launch. Wendlow is in both expected lists
// although neither test adds it, so its name takes part in the sorting too.
TEST(Loader, LoadsWhatTheFiltersSelectInNameOrder) {
    TweakDevice device;
    const std::string app = "/var/containers/Bundle/Application/L/Notes.app/Notes";
    device.installApp(app, "com.example.notes");
    const fs::path folder = device.root() / kTweakFolder;
    // With no filter given, no plist is written at all, which is a different case from a plist
    // that cannot be read. copy_file throws if the target exists, so each name can be used only
    // once.
    auto probe = [&](const std::string& name, const std::optional<std::string>& filterPlist) {
        fs::copy_file(PROBE_MODULE, folder / (name + ".dylib"));
        if (filterPlist) writeBytes(folder / (name + ".plist"), *filterPlist);
    };
    // Wraps the body in the Filter dictionary. Gnofilter skips this helper and puts Bundles at the
    // top level, which counts as a bad filter.
    auto filter = [](const std::string& body) { return plist("<key>Filter</key><dict>" + body + "</dict>"); };
    // Written out of order on purpose: the loader sorts by name.
    probe("Hlist", filter("<key>Bundles</key><string>com.apple.UIKit</string>"));
    // This probe and the next two each match through a single key: bundle identifier, class, then
    // executable name. One matching key is enough to load.
    probe("Amain", filter("<key>Bundles</key><array><string>com.example.notes</string></array>"));
    probe("Cclass", filter("<key>Classes</key><array><string>UINavigationController</string></array>"));
    probe("Bexec", filter("<key>Executables</key><array><string>Notes</string></array>"));
    // All three keys are well formed but none matches, so the result is "not selected" and not
    // "bad filter".
    probe("Dnone", filter("<key>Bundles</key><array><string>com.example.other</string></array>"
                          "<key>Executables</key><array><string>Safari</string></array>"
                          "<key>Classes</key><array><string>NoSuchClass</string></array>"));
    probe("Enoplist", std::nullopt);
    probe("Fgarbage", std::string("this is not a property list"));
    probe("Gnofilter", plist("<key>Bundles</key><array><string>com.apple.UIKit</string></array>"));
    // Its filter does select the app, so the "failed" result comes from loading the file and not
    // from the selection.
    writeBytes(folder / "Zbroken.dylib", "not a library");
    writeBytes(folder / "Zbroken.plist", filter("<key>Bundles</key><array><string>com.apple.UIKit</string></array>"));
    // A plist without a library gets no entry in the expected list.
    writeBytes(folder / "Orphan.plist", filter("<key>Bundles</key><array><string>com.apple.UIKit</string></array>"));

    json report = device.run(app);
    ASSERT_FALSE(report.is_null());
    std::vector<std::pair<std::string, std::string>> loads;
    for (const auto& load : report["loads"]) loads.emplace_back(load["name"], load["result"]);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Amain", "loaded"},       {"Bexec", "loaded"},         {"Cclass", "loaded"},
        {"Dnone", "not selected"}, {"Enoplist", "no filter"},   {"Fgarbage", "bad filter"},
        {"Gnofilter", "bad filter"}, {"Hlist", "bad filter"},   {"Wendlow", "loaded"},
        {"Zbroken", "failed"}};
    EXPECT_EQ(loads, expected);

    // Skips and failures leave a line in the device's log.
    const std::string log = readBytes(device.root() / "var/log/syslog");
    // Dnone and Enoplist are left out here: the log is checked only for bad filters and failed
    // loads.
    for (const char* name : {"Fgarbage", "Gnofilter", "Hlist", "Zbroken"}) {
        EXPECT_NE(log.find(name), std::string::npos) << name << " is not in the log:\n" << log;
    }
}

// Libraries and filter plists that are links: followed while they stay inside
// the device, refused (the library fails, the plist counts as missing) where
// they lead out of it or nowhere.
TEST(Loader, FollowsLinksOnlyInsideTheDevice) {
    TweakDevice device;
    const std::string app = "/var/containers/Bundle/Application/L/Notes.app/Notes";
    device.installApp(app, "com.example.notes");
    const fs::path folder = device.root() / kTweakFolder;
    const std::string selectAll = plist("<key>Filter</key><dict><key>Bundles</key><array>"
                                        "<string>com.apple.UIKit</string></array></dict>");
    // The relative links below climb three levels from the tweak folder to reach this directory,
    // so its place depends on the depth of kTweakFolder.
    const fs::path kept = device.root() / "var/jb/kept";
    fs::create_directories(kept);
    fs::copy_file(PROBE_MODULE, kept / "Probe.dylib");
    writeBytes(kept / "Filter.plist", selectAll);
    // A sibling of the device root, named after it: a root called abc gets abc-outside beside it.
    // Devices with different roots therefore do not share it.
    const fs::path outside = device.root().parent_path() / (device.root().filename().string() + "-outside");
    fs::create_directories(outside);
    fs::copy_file(PROBE_MODULE, outside / "Probe.dylib");
    writeBytes(outside / "Filter.plist", selectAll);
    auto plainLibrary = [&](const std::string& name) { fs::copy_file(PROBE_MODULE, folder / (name + ".dylib")); };
    auto plainPlist = [&](const std::string& name) { writeBytes(folder / (name + ".plist"), selectAll); };

    fs::create_symlink("../../../kept/Probe.dylib", folder / "Alibrary.dylib");
    plainPlist("Alibrary");
    // The target is a copy of the same module that loads elsewhere, so only its location can make
    // it fail.
    fs::create_symlink(outside / "Probe.dylib", folder / "Blibrary.dylib");
    plainPlist("Blibrary");
    plainLibrary("Cplist");
    fs::create_symlink("../../../kept/Filter.plist", folder / "Cplist.plist");
    plainLibrary("Dplist");
    fs::create_symlink(outside / "Filter.plist", folder / "Dplist.plist");
    plainLibrary("Eplist");
    // The target is never created, so this link stays inside the device but leads nowhere. Its
    // result is the same "no filter" as for a link that leads out.
    fs::create_symlink("../../../kept/Missing.plist", folder / "Eplist.plist");

    json report = device.run(app);
    // Must follow the run, which needs the link targets, and come before the ASSERT, which would
    // return early and leave the directory behind.
    fs::remove_all(outside);
    ASSERT_FALSE(report.is_null());
    std::vector<std::pair<std::string, std::string>> loads;
    for (const auto& load : report["loads"]) loads.emplace_back(load["name"], load["result"]);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Alibrary", "loaded"}, {"Blibrary", "failed"},    {"Cplist", "loaded"},
        {"Dplist", "no filter"}, {"Eplist", "no filter"}, {"Wendlow", "loaded"}};
    EXPECT_EQ(loads, expected);
}
