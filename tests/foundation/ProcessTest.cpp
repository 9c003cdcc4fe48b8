/*
 * Checks what a process learns about itself and what it can open and start inside the device
 * folder. Arguments and the main bundle belong to a whole process, so those tests run a helper
 * under a chosen argv[0] and compare what it prints; bundles opened by path and tasks are
 * exercised in the test process itself. Where a test needs files it lays them out first through
 * the fixture's device, whose host() turns a device path into one on the host, while the messages
 * themselves carry device paths.
 */
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <plist/plist.h>

#include <thread>

#include "FoundationTest.h"

using objc::send;
namespace fs = std::filesystem;

namespace {

// Plugin is the file name under which the load test later puts a shared library. NSPrincipalClass
// names NSMutableString, a class the process already has, so its lookup does not depend on what
// that library defines.
std::string infoPlist(const char* identifier, bool binary = false) {
    id info = ns::dictionary();
    ns::set(info, "CFBundleIdentifier", str(identifier));
    ns::set(info, "CFBundleExecutable", str("Plugin"));
    ns::set(info, "NSPrincipalClass", str("NSMutableString"));
    return plistBytes(info, binary);
}

// The helper prints one argument per line, so the single line "two words" shows that an argument
// with a space arrives in one piece. The first line is argv[0] as the device path, not as a path
// on the host.
TEST_F(FoundationTest, ArgumentsAreTheRealArgumentListOfAFreshProcess) {
    ChildResult child = runHelper("/var/containers/Bundle/Application/ID/Notes.app/Notes", "arguments",
                                  {"-launchedBy", "two words", ""});
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.output, "/var/containers/Bundle/Application/ID/Notes.app/Notes\n-launchedBy\ntwo words\n\n");
}

TEST_F(FoundationTest, MainBundleIdentifierComesFromTheExecutablesFolder) {
    device.write("/Applications/Notes.app/Info.plist", infoPlist("com.apple.mobilenotes"));
    device.write("/var/containers/Bundle/Application/ID/Maps.app/Info.plist", infoPlist("com.apple.Maps", true));
    // The XML stops inside a key: the bundle still has its path, but no identifier can be read.
    device.write("/Applications/Broken.app/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>CFBundle");
    device.write("/Applications/Listed.app/Info.plist", "");
    id numbered = ns::dictionary();
    ns::set(numbered, "CFBundleIdentifier", ns::number(42));
    std::string numberedXml;
    ASSERT_TRUE(ns::propertyListToXml(numbered, numberedXml));
    device.write("/Applications/Numbered.app/Info.plist", numberedXml);  // an identifier of the wrong type
    // This bundle is named by its host path, both in argv[0] and in the expected output, for a
    // process that runs outside the device.
    fs::path hostBundle = device.root() / "host/Host.app";
    fs::create_directories(hostBundle);
    std::ofstream(hostBundle / "Info.plist") << infoPlist("com.example.host");

    struct Case {
        std::string argv0;
        std::string output;  // identifier, then bundle path
        // Rows that leave this out run inside the device; the host row alone turns it off.
        bool withDevice = true;
    } cases[] = {
        {"/Applications/Notes.app/Notes", "com.apple.mobilenotes\n/Applications/Notes.app\n"},
        {"/var/containers/Bundle/Application/ID/Maps.app/Maps", "com.apple.Maps\n/var/containers/Bundle/Application/ID/Maps.app\n"},
        {"/Applications/Empty.app/Empty", "(none)\n/Applications/Empty.app\n"},
        {"/Applications/Broken.app/Broken", "(none)\n/Applications/Broken.app\n"},
        {"/Applications/Listed.app/Listed", "(none)\n/Applications/Listed.app\n"},
        {"/Applications/Numbered.app/Numbered", "(none)\n/Applications/Numbered.app\n"},
        {(hostBundle / "Host").string(), "com.example.host\n" + hostBundle.string() + "\n", false},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, std::string>> environment;
        // The override goes to this one child; the other children are started without it.
        if (!c.withDevice) environment.emplace_back("WENDLOW_DEVICE_ROOT", "");
        ChildResult child = runHelper(c.argv0, "bundle", {}, environment);
        EXPECT_EQ(child.exitCode, 0) << c.argv0;
        EXPECT_EQ(child.output, c.output) << c.argv0;
    }
}

// One bundle object goes through the whole test: it is found by path, asked for resources, refused
// a load, and loaded once its executable is in place. A failed load must therefore not be
// remembered.
TEST_F(FoundationTest, BundlesByPathFindResourcesAndLoadTheirExecutable) {
    const char* path = "/var/jb/Library/PreferenceBundles/Probe.bundle";
    device.write(std::string(path) + "/Info.plist", infoPlist("com.example.probe"));
    device.write(std::string(path) + "/Prefs.plist", "x");
    id bundleClass = objc::cls("NSBundle");
    EXPECT_EQ(send<id>(bundleClass, "bundleWithPath:", str("/var/jb/Library/PreferenceBundles/Missing.bundle")), nullptr);
    id bundle = send<id>(bundleClass, "bundleWithPath:", str(path));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(ns::text(send<id>(bundle, "bundleIdentifier")), "com.example.probe");
    EXPECT_EQ(ns::text(send<id>(bundle, "objectForInfoDictionaryKey:", str("CFBundleExecutable"))), "Plugin");
    EXPECT_EQ(ns::text(send<id>(bundle, "pathForResource:ofType:", str("Prefs"), str("plist"))), std::string(path) + "/Prefs.plist");
    EXPECT_EQ(send<id>(bundle, "pathForResource:ofType:", str("Missing"), str("plist")), nullptr);

    EXPECT_FALSE(send<bool>(bundle, "load"));  // no executable yet: refused, logged
    EXPECT_NE(ns::readSystemLog().back().find("Probe.bundle"), std::string::npos);
    // Any real shared library will do as the bundle's executable.
    Dl_info info{};
    // dladdr returns zero when it finds no library for the address; the assertion then ends the
    // test before info.dli_fname is used.
    ASSERT_NE(::dladdr(reinterpret_cast<void*>(&plist_new_dict), &info), 0);
    // The copy takes the name that CFBundleExecutable gives, so it is the file the refused load
    // lacked.
    fs::copy_file(info.dli_fname, device.host(std::string(path) + "/Plugin"));
    EXPECT_TRUE(send<bool>(bundle, "load"));
    EXPECT_TRUE(send<bool>(bundle, "isLoaded"));
    EXPECT_EQ(send<Class>(bundle, "principalClass"), objc_getClass("NSMutableString"));
}

TEST_F(FoundationTest, TasksStartDevicePrograms) {
    // The script writes to out.tmp and then renames it, so the file the loop below waits for
    // appears complete. It finds the device folder through its environment, which the launched
    // program must therefore be given.
    device.write("/usr/bin/recorder",
                 "#!/bin/sh\nout=\"$WENDLOW_DEVICE_ROOT/var/out\"\nprintf '%s\\n' \"$@\" > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
    fs::permissions(device.host("/usr/bin/recorder"), fs::perms::owner_all);
    fs::create_directories(device.host("/var"));
    id task = objc_autorelease(send<id>(objc::cls("NSTask"), "new"));
    send(task, "setLaunchPath:", str("/usr/bin/recorder"));
    send(task, "setArguments:", ns::array({str("backboardd"), str("two words")}));
    send(task, "launch");
    int pid = send<int>(task, "processIdentifier");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ns::text(send<id>(task, "launchPath")), "/usr/bin/recorder");
    // The program is not this process's child, so it can never stay behind as our zombie.
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
    // ECHILD tells "not our child" from the other reasons for which waitpid returns -1.
    EXPECT_EQ(errno, ECHILD);
    // With no child to wait for, the output file is the sign that the program ran. The loop gives
    // it 2000 rounds of 10 ms, about 20 seconds, and ends as soon as the file is there.
    for (int i = 0; i < 2000 && !fs::exists(device.host("/var/out")); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(device.read("/var/out"), "backboardd\ntwo words\n");
}

// Foundation raises NSInvalidArgumentException for a launch path it cannot
// run: missing, outside the device, a link out of it, relative, a folder, a
// file without the execute bit, or no path at all.
TEST_F(FoundationTest, TasksOutsideTheDeviceOrMissingRaise) {
    fs::create_directories(device.host("/usr/bin"));
    fs::create_symlink("/bin/sh", device.host("/usr/bin/sh"));
    device.write("/usr/bin/plain", "#!/bin/sh\n");
    fs::permissions(device.host("/usr/bin/plain"), fs::perms::owner_read | fs::perms::owner_write);
    for (const char* path : {"/usr/bin/missing", "/../bin/sh", "/usr/bin/sh", "bin/sh", "/usr/bin", "/usr/bin/plain",
                             static_cast<const char*>(nullptr)}) {
        // A std::string must not be made from a null pointer, so the case without a path gets a
        // name to print.
        const std::string shown = path ? path : "(none)";
        id task = objc_autorelease(send<id>(objc::cls("NSTask"), "new"));
        if (path) send(task, "setLaunchPath:", str(path));
        try {
            send(task, "launch");
            ADD_FAILURE() << shown << " launched";
        } catch (const objc::Exception& e) {
            EXPECT_EQ(e.name(), "NSInvalidArgumentException") << shown;
            EXPECT_NE(std::string(e.what()).find("launch path not accessible"), std::string::npos) << e.what();
        }
        // A refused launch must leave no trace of a start in the task: no process identifier, and
        // not running.
        EXPECT_EQ(send<int>(task, "processIdentifier"), 0) << shown;
        EXPECT_FALSE(send<bool>(task, "isRunning")) << shown;
    }
}

}  // namespace
