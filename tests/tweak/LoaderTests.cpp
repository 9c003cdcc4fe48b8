// The injection loader as an app process meets it: every library of the
// tweak folder, in name order, decided by the filter plist beside it.
#include <gtest/gtest.h>

#include "TweakDevice.h"

using namespace tweaktest;

TEST(Loader, LoadsWhatTheFiltersSelectInNameOrder) {
    TweakDevice device;
    const std::string app = "/var/containers/Bundle/Application/L/Notes.app/Notes";
    device.installApp(app, "com.example.notes");
    const fs::path folder = device.root() / kTweakFolder;
    auto probe = [&](const std::string& name, const std::optional<std::string>& filterPlist) {
        fs::copy_file(PROBE_MODULE, folder / (name + ".dylib"));
        if (filterPlist) writeBytes(folder / (name + ".plist"), *filterPlist);
    };
    auto filter = [](const std::string& body) { return plist("<key>Filter</key><dict>" + body + "</dict>"); };
    // Written out of order on purpose: the loader sorts by name.
    probe("Hlist", filter("<key>Bundles</key><string>com.apple.UIKit</string>"));
    probe("Amain", filter("<key>Bundles</key><array><string>com.example.notes</string></array>"));
    probe("Cclass", filter("<key>Classes</key><array><string>UINavigationController</string></array>"));
    probe("Bexec", filter("<key>Executables</key><array><string>Notes</string></array>"));
    probe("Dnone", filter("<key>Bundles</key><array><string>com.example.other</string></array>"
                          "<key>Executables</key><array><string>Safari</string></array>"
                          "<key>Classes</key><array><string>NoSuchClass</string></array>"));
    probe("Enoplist", std::nullopt);
    probe("Fgarbage", std::string("this is not a property list"));
    probe("Gnofilter", plist("<key>Bundles</key><array><string>com.apple.UIKit</string></array>"));
    writeBytes(folder / "Zbroken.dylib", "not a library");
    writeBytes(folder / "Zbroken.plist", filter("<key>Bundles</key><array><string>com.apple.UIKit</string></array>"));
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
    for (const char* name : {"Fgarbage", "Gnofilter", "Hlist", "Zbroken"}) {
        EXPECT_NE(log.find(name), std::string::npos) << name << " is not in the log:\n" << log;
    }
}
