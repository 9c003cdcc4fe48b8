// The folder watch that the device's waits stand on: what it says a change
// was about, and that taking the changes leaves nothing to wake a wait.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/inotify.h>

#include <fstream>
#include <functional>
#include <string>

#include "TempFolder.h"
#include "device/Waits.h"

namespace fs = std::filesystem;
using testing_support::TempFolder;

namespace {

bool readableNow(int fd) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

TEST(FolderWatch, SaysWhetherAChangeWasAboutTheNamesAskedFor) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> change;
        bool about;          // whether the change counts for a watch asking after "wanted"
        bool stillWatching;
    } cases[] = {
        {"the name asked for", [](const fs::path& f) { std::ofstream(f / "wanted"); }, true, true},
        {"another name", [](const fs::path& f) { std::ofstream(f / "other"); }, false, true},
        {"a name that only begins like it", [](const fs::path& f) { std::ofstream(f / "wanted.new"); }, false, true},
        {"the folder itself going", [](const fs::path& f) { fs::remove(f); }, true, false},
    };
    for (const Case& c : cases) {
        TempFolder where;
        const fs::path folder = where.path / "watched";
        fs::create_directory(folder);
        device::FolderWatch watch(folder, IN_CREATE | IN_DELETE_SELF);
        ASSERT_TRUE(watch.watching()) << c.what;
        c.change(folder);
        ASSERT_TRUE(readableNow(watch.descriptor())) << c.what;
        EXPECT_EQ(watch.takeChanges([](std::string_view name) { return name == "wanted"; }), c.about) << c.what;
        EXPECT_EQ(watch.watching(), c.stillWatching) << c.what;
        // Taken once: nothing is left to wake the next wait, nor to be taken again.
        EXPECT_FALSE(readableNow(watch.descriptor())) << c.what;
        EXPECT_FALSE(watch.takeChanges()) << c.what;
    }
}

TEST(FolderWatch, AFolderThatIsNotThereIsNotWatched) {
    TempFolder where;
    device::FolderWatch watch(where.path / "missing", IN_CREATE);
    EXPECT_FALSE(watch.watching());
    EXPECT_LT(watch.descriptor(), 0);
    EXPECT_FALSE(watch.takeChanges());
}

}  // namespace
