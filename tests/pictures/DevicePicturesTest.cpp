// Pictures taken over the wire on a device with this build installed: the
// pane with its header image, its rows greyed out by the master switch, a back
// swipe frame by frame, and the folders an app host refuses to write into.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "Pixels.h"
#include "device/Device.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

class DevicePictures : public ::testing::Test {
protected:
    void SetUp() override {
        phone_.emplace(device::Device::boot());
        phone_->install(WENDLOW_BUILD_DIR);
    }
    device::Device& phone() { return *phone_; }

    // A picture of what the app shows, decoded; fails the test when the app refuses.
    Pixels screenshot(device::App& app, double scale = 1) {
        const fs::path file = folder_.path / ("shot-" + std::to_string(++shots_) + ".png");
        Json answer = app.call({{"cmd", "screenshot"}, {"path", file.string()}, {"scale", scale}});
        EXPECT_TRUE(answer.value("ok", false)) << answer.dump();
        std::string problem;
        Pixels pixels = readPNG(file, scale, &problem);
        EXPECT_FALSE(pixels.empty()) << problem;
        return pixels;
    }

    TempFolder folder_;

private:
    std::optional<device::Device> phone_;
    int shots_ = 0;
};

// The white bands of a grouped list (its cells) down one column of the picture, in points.
std::vector<std::pair<double, double>> whiteBands(const Pixels& p, double x, double from) {
    std::vector<std::pair<double, double>> bands;
    double start = -1;
    for (double y = from; y < p.height / p.scale; y += 1 / p.scale) {
        const bool white = near(p.at(x, y), {255, 255, 255, 255}, 2);
        if (white && start < 0) start = y;
        if (!white && start >= 0) {
            if (y - start >= 30) bands.emplace_back(start, y);
            start = -1;
        }
    }
    return bands;
}

TEST_F(DevicePictures, ThePaneShowsItsHeaderImageWhereTheHeaderIs) {
    device::App settings = phone().settings();
    ASSERT_TRUE(settings.call({{"cmd", "settings.open"}}).value("ok", false));
    const Json state = settings.call({{"cmd", "settings.state"}});
    const Json frame = state["headerImageView"]["screenFrame"];
    ASSERT_TRUE(frame.is_array()) << state.dump();
    const double fx = frame[0], fy = frame[1], fw = frame[2], fh = frame[3];
    ASSERT_GT(fw, 100);
    ASSERT_GT(fh, 60);

    const Pixels shot = screenshot(settings, 2);
    const Pixels header = readPNG(fs::path(WENDLOW_PREFS_RESOURCES) / "header.png");
    ASSERT_FALSE(header.empty());
    // The image fills its view by aspect fill: scaled to the view's height, centred across it.
    const double drawn = header.width * fh / header.height;  // points wide
    const double left = fx + (fw - drawn) / 2;
    for (double u : {0.1, 0.3, 0.5, 0.7, 0.9})
        for (double v : {0.15, 0.5, 0.85}) {
            const double x = fx + fw * u, y = fy + fh * v;
            const Rgba want = header.pixel(int((x - left) / drawn * header.width), int(v * header.height));
            EXPECT_TRUE(near(shot.at(x, y), want, 24))
                << "at " << x << ", " << y << ": " << describe(shot.at(x, y)) << ", the header has " << describe(want);
        }
    // Around it, the list's grey ground: the header is where the pane says, not elsewhere.
    EXPECT_TRUE(near(shot.at(fx + fw / 2, fy - 10), {242, 242, 247, 255}, 4)) << describe(shot.at(fx + fw / 2, fy - 10));
}

TEST_F(DevicePictures, ThePanesDisabledRowsAreDrawnDimmer) {
    device::App settings = phone().settings();
    ASSERT_TRUE(settings.call({{"cmd", "settings.open"}}).value("ok", false));
    const Json state = settings.call({{"cmd", "settings.state"}});
    const Json header = state["headerView"]["screenFrame"];
    const double below = double(header[1]) + double(header[3]);

    const Pixels on = screenshot(settings, 2);
    ASSERT_TRUE(settings.call({{"cmd", "settings.toggle"}, {"key", "enabled"}, {"value", false}}).value("ok", false));
    const Pixels off = screenshot(settings, 2);

    // The first cell below the header is the master switch; the next one depends on it.
    const auto bands = whiteBands(on, 5, below);
    ASSERT_GE(bands.size(), 2u);
    auto label = [](const Pixels& p, std::pair<double, double> band) {
        return p.darkest(16, band.first, 200, band.second - band.first);
    };
    auto control = [](const Pixels& p, std::pair<double, double> band) {
        return p.average(300, band.first + 8, 60, band.second - band.first - 16).ink();
    };
    const auto master = bands[0], dependent = bands[1];
    EXPECT_GT(label(off, master), 600) << "the master switch's own row stays black";
    EXPECT_GT(label(on, dependent), 600);
    EXPECT_LT(label(off, dependent), label(on, dependent) - 150) << "a disabled row's title is grey";
    EXPECT_LT(control(off, dependent), control(on, dependent) - 60) << "a disabled row's switch is fainter";
}

TEST_F(DevicePictures, ABackSwipeFrameByFrameShowsTheScreenFollowingTheFinger) {
    device::App notes = phone().launch("Notes");
    ASSERT_TRUE(notes.call({{"cmd", "tap"}, {"label", "Groceries"}}).value("ok", false));
    Json answer = notes.call({{"cmd", "drag"},
                              {"from", {100, 400}},
                              {"to", {340, 400}},
                              {"duration", 0.3},
                              {"steps", 8},
                              {"frames", {{"folder", folder_.path.string()}, {"scale", 1}}}});
    ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
    EXPECT_EQ(answer["outcome"], "popped");
    const Json files = answer["frames"]["files"];
    ASSERT_EQ(files.size(), 10u);  // down, 8 moves, lifted

    // Where the leaving screen begins along an empty stretch of it, far from the finger:
    // left of it the screen below shows, dimmed.
    auto edgeOf = [&](const Json& name) {
        Pixels p = readPNG(folder_.path / name.get<std::string>());
        for (int x = 0; x < p.width; ++x)
            if (near(p.at(x, 700), {255, 255, 255, 255}, 1)) return x;
        return p.width;
    };
    EXPECT_EQ(edgeOf(files[0]), 0) << "nothing moves before the finger does";
    const int middle = edgeOf(files[5]);  // after 5 of 8 moves: the finger is 150 points on
    EXPECT_GT(middle, 90);
    EXPECT_LT(middle, 160);
    EXPECT_GT(edgeOf(files[7]), middle) << "and it keeps following";
    EXPECT_EQ(edgeOf(files[9]), 0) << "the pop completed: the screen below is all there is";

    Pixels strip = readPNG(folder_.path / answer["frames"]["strip"].get<std::string>());
    EXPECT_GT(strip.width, 10 * 375);
    EXPECT_GT(strip.height, 812);

    // A long gesture: names that still sort in order, and a strip of 24 of its frames.
    const TempFolder longer;
    answer = notes.call({{"cmd", "drag"}, {"from", {100, 400}}, {"to", {100, 300}}, {"steps", 120},
                         {"frames", {{"folder", longer.path.string()}, {"scale", 0.5}}}});
    ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
    ASSERT_EQ(answer["frames"]["files"].size(), 122u);
    EXPECT_EQ(answer["frames"]["files"][0], "frame-001.png");
    EXPECT_EQ(answer["frames"]["files"][121], "frame-122.png");
    strip = readPNG(longer.path / "strip.png");
    EXPECT_GT(strip.width, 24 * 395) << "24 pictures of 375 points and the gaps between them";
    EXPECT_LT(strip.width, 24 * 405);
}

TEST_F(DevicePictures, AnAppHostWritesOnlyIntoAFolderOfTheClientsOwn) {
    device::App notes = phone().launch("Notes");
    ASSERT_TRUE(notes.call({{"cmd", "tap"}, {"label", "Groceries"}}).value("ok", false));
    const fs::path open = folder_.path / "open";
    fs::create_directory(open);
    ::chmod(open.c_str(), 0777);
    const fs::path link = folder_.path / "link";
    fs::create_directory_symlink(folder_.path, link);
    for (const std::string& path : {std::string("relative/shot.png"), (folder_.path / "missing/shot.png").string(),
                                    (open / "shot.png").string(), (link / "shot.png").string(),
                                    (folder_.path / "shot.txt").string(), (folder_.path / "").string()}) {
        Json answer = notes.call({{"cmd", "screenshot"}, {"path", path}});
        EXPECT_FALSE(answer.value("ok", true)) << path;
        EXPECT_FALSE(answer.value("error", "").empty()) << path;
    }
    Json frames = notes.call({{"cmd", "drag"}, {"from", {100, 400}}, {"to", {300, 400}}, {"frames", {{"folder", open.string()}}}});
    EXPECT_FALSE(frames.value("ok", true));
    EXPECT_TRUE(fs::is_empty(open)) << "nothing written where others may write";
    EXPECT_EQ(notes.call({{"cmd", "screen"}})["stack"].size(), 2u) << "a refused drag does not touch the app";
    // And the app goes on answering.
    EXPECT_TRUE(notes.call({{"cmd", "screenshot"}, {"path", (folder_.path / "fine.png").string()}}).value("ok", false));
}

}  // namespace
