/*
 * Checks how paths as the device sees them are mapped to files under a per-test folder on the
 * host, and what happens when they lead elsewhere. Tables of cases go straight through
 * device::hostPath, which gives either a host path or nothing plus an error text. Another test
 * sends the same kind of paths through NSFileManager messages. The fixture sets up the device
 * folder, except in the last test, which clears the root and expects file operations to be refused
 * while in-process state and logging keep working.
 */
#include <fstream>
#include <functional>
#include <optional>

#include "FoundationTest.h"

using objc::send;
namespace fs = std::filesystem;

namespace {

TEST_F(FoundationTest, DevicePathsMapInsideTheFolderAndEscapesAreRefused) {
    fs::create_directories(device.host("/var/jb"));
    // The target is absolute, so the host resolves it to its own /etc, outside the device folder.
    fs::create_directory_symlink("/etc", device.host("/var/out"));
    // A relative target is resolved from the link's own folder, so /var/in leads to /var/jb and
    // stays inside.
    fs::create_directory_symlink("jb", device.host("/var/in"));
    std::ofstream(device.host("/var/jb/file")) << "x";
    fs::create_symlink("file", device.host("/var/jb/link"));
    // Dots are resolved by counting levels: "/var/jb/./a/../b" drops the dot and cancels a, which
    // need not exist. "/var/../../etc/passwd" goes one level down and two up, so it is refused
    // rather than cut back to /etc/passwd. Paths without a leading slash are refused as well.
    struct Case {
        const char* path;
        std::optional<const char*> host;  // relative to the device folder; nothing: refused
    } cases[] = {
        {"/var/jb/x.plist", "var/jb/x.plist"},
        {"/var/jb/./a/../b", "var/jb/b"},
        {"//var//log/", "var/log"},
        {"/", ""},
        {"/var/in/Library", "var/jb/Library"},  // a relative link that stays inside
        {"/var/jb/link", "var/jb/file"},        // the last name a link that stays inside
        {"/var/none/x.plist", "var/none/x.plist"},  // a missing folder: taken as written
        {"/var/jb/file/x", "var/jb/file/x"},        // a file where a folder should be
        {"/..", std::nullopt},
        {"/var/../../etc/passwd", std::nullopt},
        {"/var/jb/../../..", std::nullopt},
        {"/var/out/passwd", std::nullopt},  // a link that leads out
        {"/var/out", std::nullopt},
        {"var/jb", std::nullopt},
        {"./x", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that each refused case must fill in its own text; one left
        // by an earlier case cannot satisfy the check.
        std::string error;
        auto host = device::hostPath(c.path, &error);
        if (c.host) {
            ASSERT_TRUE(host) << c.path << ": " << error;
            // Mapped paths are compared in link-free form, so the expected ones start from the
            // canonical root, even if the folder itself is reached through a link.
            fs::path root = fs::canonical(device.root());
            // The second star reads the first character of the expected text. For "/" that text is
            // empty and the bare root is expected, because root / "" would end in a separator and
            // compare unequal.
            EXPECT_EQ(*host, **c.host ? root / *c.host : root) << c.path;
        } else {
            EXPECT_FALSE(host) << c.path << " mapped to " << *host;
            EXPECT_FALSE(error.empty()) << c.path;
        }
    }
    // The way back strips the root: the root itself becomes "/", and a host path outside it has no
    // device path. The file x was never created, so it need not exist.
    EXPECT_EQ(device::devicePath(device.root() / "var/jb/x"), "/var/jb/x");
    EXPECT_EQ(device::devicePath(device.root()), "/");
    EXPECT_EQ(device::devicePath("/etc/passwd"), std::nullopt);

    id files = send<id>(objc::cls("NSFileManager"), "defaultManager");
    // The answer is false whether or not the host has this file, so the log line checked next is
    // what shows that the path was refused.
    EXPECT_FALSE(send<bool>(files, "fileExistsAtPath:", str("/var/out/passwd")));
    EXPECT_NE(ns::readSystemLog().back().find("refused"), std::string::npos);
}

// A process keeps the folders it resolved; a folder or a name that changes
// into a link afterwards must still be seen, and one that leads out refused.
TEST_F(FoundationTest, DevicePathsFollowFoldersThatBecomeLinksAfterBeingResolved) {
    fs::create_directories(device.host("/var/jb/a"));
    fs::create_directories(device.host("/var/jb/b"));
    const fs::path root = fs::canonical(device.root());
    // The old entry must go first, since creating a link over an existing name fails. remove_all
    // deletes a link itself without following it, so b survives when a is changed from a link to b
    // into a link to /etc.
    auto replaceWithLink = [&](const char* path, const fs::path& target) {
        fs::remove_all(device.host(path));
        fs::create_directory_symlink(target, device.host(path));
    };
    // The steps build on each other and must run in this order. For example, y.plist is asked for
    // twice while it does not exist, and only then becomes a link out, so a remembered answer
    // would be wrong.
    struct Step {
        const char* what;
        std::function<void()> change;
        const char* path;
        std::optional<const char*> host;  // relative to the device folder; nothing: refused
    } steps[] = {
        {"a real folder", [] {}, "/var/jb/a/x.plist", "var/jb/a/x.plist"},
        {"the same folder again", [] {}, "/var/jb/a/y.plist", "var/jb/a/y.plist"},
        {"the folder became a link inside", [&] { replaceWithLink("/var/jb/a", "b"); }, "/var/jb/a/x.plist",
         "var/jb/b/x.plist"},
        {"the folder became a link out", [&] { replaceWithLink("/var/jb/a", "/etc"); }, "/var/jb/a/passwd",
         std::nullopt},
        {"a name in a known folder", [] {}, "/var/jb/b/y.plist", "var/jb/b/y.plist"},
        {"the same name asked again", [] {}, "/var/jb/b/y.plist", "var/jb/b/y.plist"},
        {"a name asked before that became a link out",
         [&] { fs::create_symlink("/etc/passwd", device.host("/var/jb/b/y.plist")); }, "/var/jb/b/y.plist",
         std::nullopt},
        {"a known folder whose last name became a link out",
         [&] { fs::create_symlink("/etc/passwd", device.host("/var/jb/b/passwd")); }, "/var/jb/b/passwd",
         std::nullopt},
        {"the device's own folder, its last name a link out",
         [&] { fs::create_directory_symlink("/etc", device.host("/out")); }, "/out", std::nullopt},
    };
    for (const Step& step : steps) {
        // The change comes right before the lookup in the same process, so whatever was kept from
        // earlier steps is still there to be tested against it.
        step.change();
        std::string error;
        auto host = device::hostPath(step.path, &error);
        if (step.host) {
            ASSERT_TRUE(host) << step.what << ": " << error;
            EXPECT_EQ(*host, root / *step.host) << step.what;
        } else {
            EXPECT_FALSE(host) << step.what << ": mapped to " << *host;
        }
    }
}

TEST_F(FoundationTest, FileManagerWorksOnDevicePaths) {
    objc::AutoreleasePool pool;
    id files = send<id>(objc::cls("NSFileManager"), "defaultManager");
    EXPECT_EQ(files, send<id>(objc::cls("NSFileManager"), "defaultManager"));
    id folder = str("/var/jb/Library/PreferenceLoader/Preferences");
    EXPECT_FALSE(send<bool>(files, "fileExistsAtPath:", folder));
    // None of the folders from Library down exist yet, so this succeeds only if the missing
    // parents are made too. The null last argument means no error object is asked for.
    EXPECT_TRUE(send<bool>(files, "createDirectoryAtPath:withIntermediateDirectories:attributes:error:", folder, true,
                           static_cast<id>(nullptr), static_cast<id*>(nullptr)));
    bool isFolder = false;
    EXPECT_TRUE(send<bool>(files, "fileExistsAtPath:isDirectory:", folder, &isFolder));
    EXPECT_TRUE(isFolder);
    // b is written before a, so finding a.plist first shows that the listing is ordered by name
    // and not by creation.
    device.write("/var/jb/Library/PreferenceLoader/Preferences/b.plist", "x");
    device.write("/var/jb/Library/PreferenceLoader/Preferences/a.plist", "x");
    id names = send<id>(files, "contentsOfDirectoryAtPath:error:", folder, static_cast<id*>(nullptr));
    ASSERT_EQ(ns::count(names), 2u);
    EXPECT_EQ(ns::text(ns::at(names, 0)), "a.plist");
    EXPECT_TRUE(send<bool>(files, "removeItemAtPath:error:", str("/var/jb/Library"), static_cast<id*>(nullptr)));
    EXPECT_FALSE(fs::exists(device.host("/var/jb/Library")));
    // Removing what is already gone reports failure, unlike fs::remove_all, which accepts a
    // missing path.
    EXPECT_FALSE(send<bool>(files, "removeItemAtPath:error:", str("/var/jb/Library"), static_cast<id*>(nullptr)));
}

// A plain TEST without the fixture, because the fixture would supply a device folder.
TEST(NoDeviceFolder, FileOperationsAreRefusedAndNothingRealIsTouched) {
    device::setRoot({});
    objc::AutoreleasePool pool;
    std::string error;
    EXPECT_FALSE(device::hostPath("/var/jb/x", &error));
    EXPECT_EQ(error, "no device folder: set WENDLOW_DEVICE_ROOT");

    testing::internal::CaptureStderr();
    id files = send<id>(objc::cls("NSFileManager"), "defaultManager");
    EXPECT_FALSE(send<bool>(files, "fileExistsAtPath:", str("/etc/passwd")));  // exists on the host, not on a device
    EXPECT_FALSE(send<bool>(files, "createDirectoryAtPath:withIntermediateDirectories:attributes:error:",
                            str("/tmp/wendlow-must-not-exist"), true, static_cast<id>(nullptr), static_cast<id*>(nullptr)));
    id d = ns::dictionary();
    ns::set(d, "k", ns::number(1));
    EXPECT_FALSE(send<bool>(d, "writeToFile:atomically:", str("/tmp/wendlow-must-not-exist.plist"), true));
    EXPECT_EQ(send<id>(objc::cls("NSDictionary"), "dictionaryWithContentsOfFile:", str("/etc/passwd")), nullptr);
    // With no folder to save into, a preference can still be set and read back.
    ns::PreferenceDomain& domain = ns::PreferenceDomain::named("com.test.nodevice");
    domain.setObject("k", ns::number(1));
    EXPECT_EQ(ns::integerValue(domain.object("k")), 1);  // kept in this process only
    NSLog(ns::string("a line with no device: %d"), 5);
    std::string stderrText = testing::internal::GetCapturedStderr();

    // Looked up directly on the host: NSFileManager would answer false here even if the files had
    // been written.
    EXPECT_FALSE(fs::exists("/tmp/wendlow-must-not-exist"));
    EXPECT_FALSE(fs::exists("/tmp/wendlow-must-not-exist.plist"));
    EXPECT_NE(stderrText.find("no device folder: set WENDLOW_DEVICE_ROOT"), std::string::npos) << stderrText;
    EXPECT_NE(stderrText.find("]: a line with no device: 5\n"), std::string::npos) << stderrText;
    EXPECT_TRUE(ns::readSystemLog().empty());
}

}  // namespace
