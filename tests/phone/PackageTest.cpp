// The rootless package: its control fields, its file list with modes and
// owners, its contents, and that the simulator installs the same tree.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "PhoneBuild.h"

namespace phone {
namespace {

// The value of the first line of the source control file that starts with the field's name, a
// colon and a space, or an empty string when no line does. Asked for Version, it drops the name's
// 7 characters and 2 more, so "Version: 1.2" gives "1.2".
std::string controlField(const std::string& field) {
    for (auto& line : lines(readFile(kSourceDir / "layout/DEBIAN/control")))
        if (line.rfind(field + ": ", 0) == 0) return line.substr(field.size() + 2);
    return {};
}

// The version comes from the source tree's control file, so after a version change a package built
// under the old number is no longer found.
fs::path package() { return kPhoneBuild / ("com.mavrello.wendlow_" + controlField("Version") + "_iphoneos-arm64.deb"); }

class Package : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp makes GoogleTest skip the test's body, so no test goes on to run
    // dpkg-deb on a missing package.
    void SetUp() override { ASSERT_TRUE(fs::is_regular_file(package())) << package() << ": run the test phone_build"; }
};

TEST_F(Package, ControlNamesThePackageAndWhatItNeeds) {
    const std::pair<const char*, const char*> fields[] = {
        {"Package", "com.mavrello.wendlow"},
        {"Name", "Wendlow"},
        {"Architecture", "iphoneos-arm64"},
        {"Section", "Tweaks"},
        {"Depends", "mobilesubstrate, preferenceloader, ws.hbang.common (>= 2.0), com.opa334.altlist"},
    };
    // Asked for a single field, dpkg-deb prints its bare value and a newline, hence the "\n" added
    // to the wanted text.
    for (auto [field, value] : fields)
        EXPECT_EQ(runOrFail(kDpkgDeb, {"-f", package().string(), field}), std::string(value) + "\n") << field;
    // These values may change freely; they only have to be there. A lone newline has size 1, so
    // anything above that holds some text.
    for (const char* field : {"Version", "Maintainer", "Description"})
        EXPECT_GT(runOrFail(kDpkgDeb, {"-f", package().string(), field}).size(), 1u) << field;
    EXPECT_NE(controlField("Version"), "");
}

// One entry of dpkg-deb -c: "-rwxr-xr-x root/root  68128 2026-12-18 19:10 ./var/jb/..."
struct Entry {
    std::string mode, owner;
};

// Maps each path in the package to its mode and owner. The columns are split at white space, so
// this relies on shipped paths having no spaces in them.
std::map<std::string, Entry> contents() {
    std::map<std::string, Entry> entries;
    for (auto& line : lines(runOrFail(kDpkgDeb, {"-c", package().string()}))) {
        std::istringstream in(line);
        Entry entry;
        std::string size, date, time, path;
        in >> entry.mode >> entry.owner >> size >> date >> time >> path;
        // Brings paths to the form of the constants below: "./var/jb/" becomes "var/jb", and the
        // root "./" becomes the empty string.
        if (path.rfind("./", 0) == 0) path.erase(0, 2);
        if (!path.empty() && path.back() == '/') path.pop_back();
        entries[path] = entry;
    }
    return entries;
}

// These have no leading slash: they serve as keys that must equal those of contents(), and they
// are appended to folders with fs::path's /, where an absolute right side would replace the left
// one.
const char* const kDynamicLibraries = "var/jb/Library/MobileSubstrate/DynamicLibraries";
const char* const kBundle = "var/jb/Library/PreferenceBundles/WendlowPrefs.bundle";
const char* const kEntries = "var/jb/Library/PreferenceLoader/Preferences";

// Everything that ships, with its mode; folders are drwxr-xr-x.
std::map<std::string, std::string> shippedFiles() {
    const std::string tweak = kDynamicLibraries, bundle = kBundle, entries = kEntries;
    return {
        {tweak + "/Wendlow.dylib", "-rwxr-xr-x"},          {tweak + "/Wendlow.plist", "-rw-r--r--"},
        {bundle + "/WendlowPrefs", "-rwxr-xr-x"},          {bundle + "/Info.plist", "-rw-r--r--"},
        {bundle + "/Prefs.plist", "-rw-r--r--"},           {bundle + "/icon@2x.png", "-rw-r--r--"},
        {bundle + "/header.png", "-rw-r--r--"},            {entries + "/WendlowPrefs.plist", "-rw-r--r--"},
    };
}

TEST_F(Package, HoldsExactlyWhatShipsOwnedByRoot) {
    auto expected = shippedFiles();
    // Adds every parent folder of every file. It walks a second copy of the list because expected
    // grows meanwhile. The walk ends since the paths are relative: "var/jb" leads to "var" and
    // then to an empty path, while an absolute path would stay at "/" forever.
    for (auto [file, mode] : shippedFiles())
        for (fs::path folder = fs::path(file).parent_path(); !folder.empty(); folder = folder.parent_path())
            expected[folder.string()] = "drwxr-xr-x";
    expected[""] = "drwxr-xr-x";  // the package root itself
    std::map<std::string, std::string> found;
    for (auto& [path, entry] : contents()) {
        found[path] = entry.mode;
        EXPECT_EQ(entry.owner, "root/root") << path;
    }
    // Comparing whole maps catches a missing file, an extra one and a wrong mode alike.
    EXPECT_EQ(found, expected);
}

TEST_F(Package, ShipsThePhoneBinariesAndTheSourceFiles) {
    TempFolder unpacked;
    // -x unpacks only the installed tree, not the control files.
    runOrFail(kDpkgDeb, {"-x", package().string(), unpacked.path.string()});
    const std::string tweak = kDynamicLibraries, bundle = kBundle, entries = kEntries;
    const std::pair<std::string, fs::path> sources[] = {
        {tweak + "/Wendlow.dylib", WENDLOW_PHONE_TWEAK},
        {tweak + "/Wendlow.plist", kSourceDir / "tweak/Wendlow.plist"},
        {bundle + "/WendlowPrefs", WENDLOW_PHONE_PREFS},
        {bundle + "/Info.plist", kSourceDir / "prefs/resources/Info.plist"},
        {bundle + "/Prefs.plist", kSourceDir / "prefs/resources/Prefs.plist"},
        {bundle + "/icon@2x.png", kSourceDir / "prefs/resources/icon@2x.png"},
        {bundle + "/header.png", kSourceDir / "prefs/resources/header.png"},
        {entries + "/WendlowPrefs.plist", kSourceDir / "layout" / entries / "WendlowPrefs.plist"},
    };
    for (auto& [shipped, source] : sources) {
        // readFile gives an empty string for a file it can't open, so without this check a missing
        // source would equal a missing or empty shipped file.
        ASSERT_TRUE(fs::is_regular_file(source)) << source;
        EXPECT_EQ(readFile(unpacked.path / shipped), readFile(source)) << shipped;
    }
}

// The simulated device installs the package component of the simulator build:
// the same tree, only the binaries differ. Its own programs and the
// jailbreak's libraries come separately.
TEST(SimulatorInstall, LaysOutWhatShipsAndKeepsTheDevicesProgramsApart) {
    // Installs one component under a folder of its own and returns the files' paths relative to
    // it, the same form as the keys of shippedFiles(). Folders are left out.
    auto filesOf = [](const char* component) {
        TempFolder into;
        runOrFail(WENDLOW_CMAKE, {"--install", WENDLOW_SIM_BUILD_DIR, "--component", component, "--prefix",
                                  into.path.string()});
        std::set<std::string> files;
        for (auto& entry : fs::recursive_directory_iterator(into.path))
            if (!entry.is_directory()) files.insert(fs::relative(entry.path(), into.path).string());
        return files;
    };
    std::set<std::string> shipped;
    // Only the names are compared here; the modes are dropped.
    for (auto& [file, mode] : shippedFiles()) shipped.insert(file);
    EXPECT_EQ(filesOf("package"), shipped);
    // The jailbreak's own: its killall, and the libraries a tweak or bundle links.
    EXPECT_EQ(filesOf("device"),
              (std::set<std::string>{"var/jb/usr/bin/killall", "var/jb/usr/lib/libwlaltlist.so",
                                     "var/jb/usr/lib/libwlcephei.so", "var/jb/usr/lib/libwlcepheiprefs.so"}));
}

}  // namespace
}  // namespace phone
