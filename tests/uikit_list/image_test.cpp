// UIImage reads PNG files from the device for real, and answers nil for
// files that are missing or are not complete PNGs.
#include <png.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Foundation/DevicePath.h"
#include "Foundation/NSString.h"
#include "ListTestSupport.h"
#include "UIKit/CoreGraphics.h"
#include "UIKit/UIImage.h"
#include "objc/define.h"

namespace fs = std::filesystem;
using objc::send;

namespace {

// Writes a PNG whose pixel (x, y) is (x * 10, y * 10, 200, alpha), as RGBA or as grey.
void writePNG(const fs::path& file, int width, int height, int colorType) {
    FILE* out = std::fopen(file.c_str(), "wb");
    // A failed ASSERT returns from this helper only, which is why the helper returns void.
    ASSERT_NE(out, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, out);
    // Eight bits a channel, so each channel of a pixel takes one byte in the row buffer.
    png_set_IHDR(png, info, width, height, 8, colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The header has to be written before the first row.
    png_write_info(png, info);
    int channels = colorType == PNG_COLOR_TYPE_RGBA ? 4 : 1;
    std::vector<png_byte> row(width * channels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (channels == 4) {
                // The cast keeps the low byte, so x = 26 gives 260 and is stored as 4. The pixels
                // that the tests read stay below that point.
                row[x * 4 + 0] = static_cast<png_byte>(x * 10);
                row[x * 4 + 1] = static_cast<png_byte>(y * 10);
                row[x * 4 + 2] = 200;
                row[x * 4 + 3] = 128;
            } else {
                // Grey has one channel, so x and y share it: pixel (4, 2) becomes 42.
                row[x] = static_cast<png_byte>(x * 10 + y);
            }
        }
        png_write_row(png, row.data());
    }
    // Writes the closing IEND chunk, without which the file does not count as complete.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // libpng only borrows the FILE, so it is closed here, after the last write.
    std::fclose(out);
}

// Points the device root at a temporary folder, so that device paths such as
// /var/jb/images/icon.png are read from files the test has written.
class UIImageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folders. Anything left there by an earlier process with the same id is removed first.
        root_ = fs::temp_directory_path() / ("uikit-list-images-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "var/jb/images");
        // Kept before the root is replaced, so that TearDown can put it back for other tests.
        previousRoot_ = device::root();
        device::setRoot(root_);
    }
    void TearDown() override {
        device::setRoot(previousRoot_);
        fs::remove_all(root_);
    }
    // hostFile and deviceFile name the same file from two sides: the test writes through the
    // first, and UIImage is asked for the second.
    fs::path hostFile(const std::string& name) const { return root_ / "var/jb/images" / name; }
    static std::string deviceFile(const std::string& name) { return "/var/jb/images/" + name; }
    // The caller does not own the image it gets. It lives in the autorelease pool, so load() is
    // called inside an expectNoLeaks body.
    static id load(const std::string& name) {
        return send<id>(objc::cls("UIImage"), "imageWithContentsOfFile:", ns::string(deviceFile(name)));
    }

    fs::path root_;
    fs::path previousRoot_;
};

}  // namespace

TEST_F(UIImageFiles, DecodesPixelsSizeAndScale) {
    writePNG(hostFile("icon@2x.png"), 58, 58, PNG_COLOR_TYPE_RGBA);
    writePNG(hostFile("header.png"), 12, 7, PNG_COLOR_TYPE_GRAY);
    expectNoLeaks([&] {
        id icon = load("icon@2x.png");
        ASSERT_NE(icon, nil);
        EXPECT_EQ(send<double>(icon, "scale"), 2.0);
        CGSize size = send<CGSize>(icon, "size");
        // The @2x in the name sets the scale, and the size is in points: 58 / 2 = 29.
        EXPECT_EQ(size.width, 29.0);
        EXPECT_EQ(size.height, 29.0);
        auto* pixels = objc::storage<UIImage>(icon);
        // The buffer counts pixels, not points, with four bytes for each. An ASSERT, because the
        // next line indexes into it.
        ASSERT_EQ(pixels->rgba.size(), 58u * 58u * 4u);
        const std::uint8_t* p = &pixels->rgba[(5 * 58 + 3) * 4];  // x 3, y 5
        // Red is 3 * 10 and green 5 * 10. With alpha at 128 these would be about half as large if
        // the colours had been premultiplied, so they are stored plain.
        EXPECT_EQ(p[0], 30);
        EXPECT_EQ(p[1], 50);
        EXPECT_EQ(p[2], 200);
        EXPECT_EQ(p[3], 128);

        id header = load("header.png");
        ASSERT_NE(header, nil);
        EXPECT_EQ(send<double>(header, "scale"), 1.0);
        size = send<CGSize>(header, "size");
        EXPECT_EQ(size.width, 12.0);
        EXPECT_EQ(size.height, 7.0);
        // Grey expands to opaque RGB.
        const std::uint8_t* g = &objc::storage<UIImage>(header)->rgba[(2 * 12 + 4) * 4];
        // The pixel at x 4, y 2 was written as 4 * 10 + 2 = 42, and that value appears in all
        // three colours.
        EXPECT_EQ(g[0], 42);
        EXPECT_EQ(g[1], 42);
        EXPECT_EQ(g[2], 42);
        EXPECT_EQ(g[3], 255);
    });
}

TEST_F(UIImageFiles, NilForEveryUnreadableFile) {
    writePNG(hostFile("good.png"), 40, 40, PNG_COLOR_TYPE_RGBA);
    std::ifstream in(hostFile("good.png"), std::ios::binary);
    // The extra parentheses make this a variable; without them the line would declare a function.
    std::vector<char> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto write = [&](const std::string& name, const std::vector<char>& bytes) {
        // The stream is a temporary, so the file is flushed and closed at the end of the
        // statement, before anything loads it.
        std::ofstream(hostFile(name), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    };
    write("truncated.png", std::vector<char>(good.begin(), good.begin() + good.size() / 2));
    // The closing chunk is 12 bytes: length, type and checksum of 4 each, with no data.
    write("no-end.png", std::vector<char>(good.begin(), good.end() - 12));  // lacks its IEND chunk
    // The PNG signature is 8 bytes long, so nothing follows it here.
    write("signature-only.png", std::vector<char>(good.begin(), good.begin() + 8));
    write("garbage.png", std::vector<char>(300, 'x'));
    write("empty.png", {});
    std::vector<char> corrupt = good;
    // The signature takes 8 bytes and the chunk's length and type 8 more, so byte 20 falls in the
    // header's data, at the start of the height.
    corrupt[20] ^= 0x5a;  // inside the header chunk: its checksum no longer matches
    write("corrupt.png", corrupt);
    fs::create_directories(hostFile("folder.png"));

    expectNoLeaks([&] {
        // The intact file has to load first; otherwise the nils below could come from the setup
        // and not from the damage.
        ASSERT_NE(load("good.png"), nil);
        for (const char* name : {"missing.png", "truncated.png", "no-end.png", "signature-only.png", "garbage.png",
                                 "empty.png", "corrupt.png", "folder.png"}) {
            EXPECT_EQ(load(name), nil) << name;
        }
        EXPECT_EQ(send<id>(objc::cls("UIImage"), "imageWithContentsOfFile:", nil), nil);
        // A path that would leave the device folder is refused.
        EXPECT_EQ(send<id>(objc::cls("UIImage"), "imageWithContentsOfFile:", ns::string("/var/jb/../../etc/passwd")),
                  nil);
    });
}

// +imageNamed:inBundle:compatibleWithTraitCollection: looks inside the given
// bundle and prefers the @2x file of this screen, for a name with or without
// an extension; a dot in a folder name (the bundle's ".bundle") is no
// extension. +imageNamed: does the same in the main bundle.
TEST_F(UIImageFiles, NamedImagesComeFromTheBundleAtTwoPixelsAPoint) {
    // Both folder names contain a dot, which must not be taken for the start of an extension when
    // the name has none.
    fs::create_directories(hostFile("Prefs.bundle/Sub.folder"));
    writePNG(hostFile("Prefs.bundle/icon@2x.png"), 58, 58, PNG_COLOR_TYPE_RGBA);
    writePNG(hostFile("Prefs.bundle/plain.png"), 10, 10, PNG_COLOR_TYPE_GRAY);
    // This name exists in both sizes, so it shows which one is preferred; plain.png has no @2x
    // partner and shows the fallback.
    writePNG(hostFile("Prefs.bundle/both@2x.png"), 20, 20, PNG_COLOR_TYPE_GRAY);
    writePNG(hostFile("Prefs.bundle/both.png"), 10, 10, PNG_COLOR_TYPE_GRAY);
    writePNG(hostFile("Prefs.bundle/Sub.folder/glyph@2x.png"), 8, 8, PNG_COLOR_TYPE_GRAY);
    struct Case {
        const char* name;
        const char* file;  // what is found in the bundle, "" for nothing
    };
    const Case cases[] = {
        {"icon.png", "icon@2x.png"},        {"icon", "icon@2x.png"},          {"icon@2x.png", "icon@2x.png"},
        {"plain.png", "plain.png"},         {"plain", "plain.png"},           {"both.png", "both@2x.png"},
        {"both@2x.png", "both@2x.png"},     {"Sub.folder/glyph", "Sub.folder/glyph@2x.png"},
        {"Sub.folder/glyph.png", "Sub.folder/glyph@2x.png"},                 {"missing.png", ""},
        {"icon@3x.png", ""},                {"", ""},
    };
    expectNoLeaks([&] {
        id bundle = send<id>(objc::cls("NSBundle"), "bundleWithPath:", ns::string(deviceFile("Prefs.bundle")));
        ASSERT_NE(bundle, nil);
        for (const Case& c : cases) {
            id image = send<id>(objc::cls("UIImage"), "imageNamed:inBundle:compatibleWithTraitCollection:",
                                ns::string(c.name), bundle, nil);
            // An empty file name means no image is expected, and the checks below would read the
            // storage of nil.
            if (!*c.file) {
                EXPECT_EQ(image, nil) << c.name;
                continue;
            }
            ASSERT_NE(image, nil) << c.name;
            // The recorded path tells which file was picked, which the image's mere existence
            // would not.
            EXPECT_EQ(objc::storage<UIImage>(image)->devicePath, deviceFile(std::string("Prefs.bundle/") + c.file))
                << c.name;
        }
        // An absolute name is taken as it is, whatever the bundle.
        id absolute = send<id>(objc::cls("UIImage"), "imageNamed:",
                               ns::string(deviceFile("Prefs.bundle/icon.png")));
        ASSERT_NE(absolute, nil);
        EXPECT_EQ(send<double>(absolute, "scale"), 2.0);
    });
}
