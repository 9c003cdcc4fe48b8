// The renderer, in this process: small view trees built through messages,
// drawn, written as PNG and decoded again, then asked about the pixels a
// person would look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "Foundation/NSCollections.h"
#include "Foundation/NSString.h"
#include "Pixels.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIKit.h"
#include "objc/define.h"
#include "render/Renderer.h"

using objc::send;

namespace {

// The picture of a root view, through the PNG a client would get.
Pixels picture(id root, double scale = 2, bool chrome = false) {
    // The surface is a local, so it lives until writePNG has read it and is let go when the
    // function returns.
    host::render::Surface surface = host::render::drawWindow(root, {scale, chrome, std::nullopt});
    char* data = nullptr;
    std::size_t size = 0;
    // The stream grows its own buffer. data and size are only settled once it is flushed or
    // closed, so fclose has to come before the copy. The buffer is then the caller's to free,
    // which is why the bytes are copied into a vector first.
    std::FILE* memory = open_memstream(&data, &size);
    std::string problem;
    // The result is kept and checked after the clean-up. EXPECT does not return, so a failed write
    // still goes on to the decoder, which reuses the same string for its own reason.
    const bool written = host::render::writePNG(surface.get(), memory, &problem);
    std::fclose(memory);
    std::vector<std::uint8_t> bytes(data, data + size);
    std::free(data);
    EXPECT_TRUE(written) << problem;
    // The drawing scale is handed to the decoder too, so that the tests can ask in points: at
    // scale 2 the point (50, 50) is pixel (100, 100).
    Pixels pixels = decodePNG(bytes, scale, &problem);
    EXPECT_FALSE(pixels.empty()) << problem;
    return pixels;
}

// Holds what the tests share: an empty 200 by 300 root view, and helpers that build and fill
// subviews. Tests that loop over cases make a fresh screen for each case, so nothing drawn for one
// case shows in the next.
class Renderer : public ::testing::Test {
protected:
    // Declared before root, so it is built first and destroyed last: root is released while the
    // pool is still there to take whatever that autoreleases.
    objc::AutoreleasePool pool;
    objc::Strong<> root = view("UIView", CGRectMake(0, 0, 200, 300));

    // The direction is set through a free function and not on a view, so it would outlast the test
    // that changed it. Every test here therefore ends by putting it back to 0.
    void TearDown() override { uikit::setLayoutDirection(0); }

    // alloc and init hand over one reference. adopt takes that one without adding another, so the
    // view goes when the Strong does, unless a parent has kept it.
    static objc::Strong<> view(const char* cls, CGRect frame) {
        return objc::adopt(send<id>(objc::alloc(cls), "initWithFrame:", frame));
    }
    // A view of `cls` added to `parent`, +0 (the parent keeps it).
    static id add(id parent, const char* cls, CGRect frame) {
        // The local reference is dropped at the return, so the bare pointer handed back is good
        // only while the view stays in its parent.
        objc::Strong<> child = view(cls, frame);
        send(parent, "addSubview:", child.get());
        return child.get();
    }
    static id colour(double r, double g, double b, double a = 1) { return uikit::rgbColor(r, g, b, a); }
    static id square(id parent, CGRect frame, id fill) {
        id v = add(parent, "UIView", frame);
        send(v, "setBackgroundColor:", fill);
        return v;
    }
};

// The 200 by 300 root must come out as 200 by 300, 400 by 600 and 600 by 900 pixels.
TEST_F(Renderer, APictureIsTheViewsSizeInPointsTimesTheScale) {
    for (double scale : {1.0, 2.0, 3.0}) {
        Pixels p = picture(root, scale);
        EXPECT_EQ(p.width, int(200 * scale));
        EXPECT_EQ(p.height, int(300 * scale));
    }
}

TEST_F(Renderer, LabelInkStaysInsideItsFrameInItsColourWhereItsAlignmentPutsIt) {
    struct Case {
        NSInteger alignment;
        long direction;
        double centreFrom, centreTo;  // where the ink's middle falls, in points
    };
    // The frame spans 20 to 180 across, so its middle is at 100. The ranges in the cases also
    // bound the text's width: starting at 20 with a middle no further than 70, the word can be at
    // most 100 points wide, and the same holds at the right, where 180 less half its width must
    // reach 130.
    const CGRect frame = CGRectMake(20, 100, 160, 40);
    for (const Case& c : std::vector<Case>{{0, 0, 20, 70},      // natural, left to right: at the left
                                           {1, 0, 90, 110},     // centred
                                           {2, 0, 130, 180},    // right
                                           {0, 1, 130, 180}}) {  // natural in a right-to-left app: at the right
        // Set before the screen and its label are built. The last case leaves it at 1, and
        // TearDown puts it back.
        uikit::setLayoutDirection(c.direction);
        objc::Strong<> screen = view("UIView", CGRectMake(0, 0, 200, 300));
        id label = add(screen, "UILabel", frame);
        send(label, "setText:", ns::string("Wendlow"));
        send(label, "setTextAlignment:", c.alignment);
        send(label, "setTextColor:", colour(0.8, 0, 0));
        send(label, "setFont:", uikit::systemFont(20, true));
        Pixels p = picture(screen);

        const std::string what = "alignment " + std::to_string(c.alignment) + ", direction " + std::to_string(c.direction);
        // The count is of pixels, not points, and takes those with ink above 200. The label's red
        // has 765 - 204 = 561, so even partly covered pixels at the edge of a letter can count.
        EXPECT_GT(p.inkCount(20, 100, 160, 40), 100) << what;
        // At scale 2 half a point is one pixel. Stopping at 99.5, and starting at 140.5 below,
        // leaves one row of pixels next to each edge out of the check.
        EXPECT_EQ(p.inkCount(0, 0, 200, 99.5), 0) << what << ": ink above the frame";
        EXPECT_EQ(p.inkCount(0, 140.5, 200, 160), 0) << what << ": ink below the frame";
        const double centre = p.inkCentreX(20, 100, 160, 40);
        EXPECT_GE(centre, c.centreFrom) << what;
        EXPECT_LE(centre, c.centreTo) << what;
        // Starts from white, which has no ink, so the first inked pixel replaces it. The search
        // goes pixel by pixel for the darkest one because pixels at a letter's edge are blended
        // with the ground and would not show the text's own colour.
        Rgba darkest{255, 255, 255, 255};
        for (int y = int(100 * p.scale); y < int(140 * p.scale); ++y)
            for (int x = int(20 * p.scale); x < int(180 * p.scale); ++x)
                if (p.pixel(x, y).ink() > darkest.ink()) darkest = p.pixel(x, y);
        // 0.8 of 255 is 204. The tolerance is wide, as thin strokes may not cover a pixel
        // completely.
        EXPECT_TRUE(near(darkest, {204, 0, 0, 255}, 30)) << what << ": " << describe(darkest);
    }
}

TEST_F(Renderer, ALongLabelIsCutAtItsFrameAndADisabledOneIsGrey) {
    id label = add(root, "UILabel", CGRectMake(10, 10, 60, 30));
    send(label, "setText:", ns::string("A title far too long for its label"));
    id disabled = add(root, "UILabel", CGRectMake(10, 60, 180, 30));
    send(disabled, "setText:", ns::string("Strength"));
    send(disabled, "setEnabled:", false);
    Pixels p = picture(root);
    EXPECT_GT(p.inkCount(10, 10, 60, 30), 20);
    // The label ends at 10 + 60 = 70. The check begins one pixel further right and runs past the
    // picture's right edge at 200, so overflowing text would be found anywhere beside the label.
    EXPECT_EQ(p.inkCount(70.5, 0, 130, 50), 0);
    // For a grey of level g the ink is 765 - 3g. Between 150 and 450 the darkest pixel is
    // therefore a grey between 205 and 105, while black text would give 765.
    const int grey = p.darkest(10, 60, 180, 30);
    EXPECT_GT(grey, 150);  // there is text ...
    EXPECT_LT(grey, 450);  // ... in grey, not black
}

TEST_F(Renderer, AlphaMultipliesDownTheTreeAndHiddenViewsAreLeftOut) {
    struct Case {
        double parentAlpha, childAlpha;
        bool parentHidden, childHidden;
        int grey;  // of a black square on white
    };
    // The expected grey is what white keeps under the black square: half opacity leaves 255 x 0.5,
    // rounded to 128, and 0.5 x 0.5 = 0.25 leaves 255 x 0.75, rounded to 191. A hidden parent
    // takes its child with it, though the child itself is not hidden.
    for (const Case& c : std::vector<Case>{{1, 1, false, false, 0},
                                           {0.5, 1, false, false, 128},
                                           {0.5, 0.5, false, false, 191},
                                           {1, 0.005, false, false, 255},  // too faint to draw, as on the phone
                                           {1, 1, true, false, 255},
                                           {1, 1, false, true, 255}}) {
        objc::Strong<> screen = view("UIView", CGRectMake(0, 0, 200, 300));
        id parent = add(screen, "UIView", CGRectMake(20, 20, 100, 100));
        id child = square(parent, CGRectMake(10, 10, 50, 50), colour(0, 0, 0));
        send(parent, "setAlpha:", c.parentAlpha);
        send(child, "setAlpha:", c.childAlpha);
        send(parent, "setHidden:", c.parentHidden);
        send(child, "setHidden:", c.childHidden);
        // The child starts at 20 + 10 = 30 and is 50 wide and high, so it covers 30 to 80 both
        // ways and (50, 50) lies well inside.
        Rgba seen = picture(screen).at(50, 50);
        EXPECT_TRUE(near(seen, {c.grey, c.grey, c.grey, 255}, 3))
            << c.parentAlpha << " x " << c.childAlpha << (c.parentHidden ? " parent hidden" : "")
            << (c.childHidden ? " child hidden" : "") << ": " << describe(seen);
    }
}

TEST_F(Renderer, FramesAreTakenToWindowCoordinatesThroughScrollingAndClipping) {
    id red = colour(1, 0, 0), blue = colour(0, 0, 1), green = colour(0, 1, 0);
    // Nested frames add up.
    id outer = add(root, "UIView", CGRectMake(50, 60, 100, 100));
    // Lands at 50 + 10 = 60 across and 60 + 20 = 80 down, so it covers 60 to 80 by 80 to 100. The
    // probe at (70, 90) is its middle, and the one at (55, 90) is inside the outer view but left
    // of the square.
    square(outer, CGRectMake(10, 20, 20, 20), red);
    // A scroll view shows its content moved up by its offset, and only inside itself.
    id scroll = add(root, "UIScrollView", CGRectMake(0, 180, 200, 60));
    square(scroll, CGRectMake(0, 50, 40, 60), blue);  // content 50..110; scrolled by 30: 200..260 in the window, cut at 240
    // The offset is what makes (20, 210) blue: unscrolled, the square would only begin at 180 + 50
    // = 230. The probe at (20, 250) would be at 100 in the content, still within the square, so
    // clipping alone keeps it white.
    send(scroll, "setContentOffset:", CGPointMake(0, 30));
    // A plain view does not clip: its child shows past its edge, unless it is told to.
    id loose = add(root, "UIView", CGRectMake(150, 250, 20, 20));
    square(loose, CGRectMake(10, 10, 30, 30), green);  // reaches 160..190
    // The same arrangement as the loose view, but with clipping. Its child would cover 20 to 50 by
    // 260 to 290 and is cut at 30 and 270, so (25, 265) is green and (35, 275) is not.
    id tight = add(root, "UIView", CGRectMake(10, 250, 20, 20));
    send(tight, "setClipsToBounds:", true);
    square(tight, CGRectMake(10, 10, 30, 30), green);

    Pixels p = picture(root);
    EXPECT_TRUE(near(p.at(70, 90), {255, 0, 0, 255})) << describe(p.at(70, 90));
    EXPECT_TRUE(near(p.at(55, 90), {255, 255, 255, 255}));
    EXPECT_TRUE(near(p.at(20, 210), {0, 0, 255, 255})) << describe(p.at(20, 210));
    EXPECT_TRUE(near(p.at(20, 195), {255, 255, 255, 255}));  // content above the offset
    EXPECT_TRUE(near(p.at(20, 250), {255, 255, 255, 255}));  // below the scroll view: clipped
    EXPECT_TRUE(near(p.at(185, 285), {0, 255, 0, 255})) << describe(p.at(185, 285));
    EXPECT_TRUE(near(p.at(25, 265), {0, 255, 0, 255}));
    EXPECT_TRUE(near(p.at(35, 275), {255, 255, 255, 255}));  // past the clipping view's edge
}

TEST_F(Renderer, ImagesAreScaledByTheirContentMode) {
    // 20 × 10 pixels: red on the left half, blue on the right.
    objc::Strong<> image = objc::adopt(send<id>(objc::alloc("UIImage"), "init"));
    // The bitmap is written straight into the object's storage, so no image file or decoder plays
    // a part. Width, height and bytes have to agree by hand.
    auto* bitmap = objc::storage<UIImage>(image.get());
    bitmap->pixelWidth = 20;
    bitmap->pixelHeight = 10;
    // Rows from top to bottom, four bytes a pixel in the order red, green, blue, alpha: 20 x 10 x
    // 4 = 800 bytes.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) bitmap->rgba.insert(bitmap->rgba.end(), {std::uint8_t(x < 10 ? 255 : 0), 0, std::uint8_t(x < 10 ? 0 : 255), 255});
    const Rgba R{255, 0, 0, 255}, B{0, 0, 255, 255}, W{255, 255, 255, 255};
    struct Probe {
        double x, y;
        Rgba colour;
    };
    struct Case {
        NSInteger mode;
        std::vector<Probe> probes;  // in the 100 × 100 image view
    };
    // Red meets blue at the middle of the view, x = 50, in all four modes. Aspect fit takes the
    // smaller of 100/20 = 5 and 100/10 = 10, so the picture covers 25 to 75 down and (50, 10)
    // stays white. Aspect fill takes the larger. Centre keeps the size, covering 40 to 60 by 45 to
    // 55.
    for (const Case& c : std::vector<Case>{
             {0, {{5, 5, R}, {95, 95, B}}},                 // scale to fill: the whole view
             {1, {{5, 50, R}, {95, 50, B}, {50, 10, W}}},   // aspect fit: 100 × 50, centred
             {2, {{45, 5, R}, {55, 95, B}}},                // aspect fill: 200 × 100, centred, past the view's sides
             {4, {{45, 50, R}, {55, 50, B}, {20, 50, W}}},  // centre: 20 × 10 in the middle
         }) {
        objc::Strong<> screen = view("UIView", CGRectMake(0, 0, 200, 300));
        id imageView = add(screen, "UIImageView", CGRectMake(50, 100, 100, 100));
        send(imageView, "setImage:", image.get());
        send(imageView, "setContentMode:", c.mode);
        Pixels p = picture(screen);
        for (const Probe& probe : c.probes)
            EXPECT_TRUE(near(p.at(50 + probe.x, 100 + probe.y), probe.colour, 20))
                << "mode " << c.mode << " at " << probe.x << ", " << probe.y << ": "
                << describe(p.at(50 + probe.x, 100 + probe.y));
        // Filled, the image is 200 wide around the view's middle at 100, so it covers the window
        // from 0 to 200. The point (20, 150) is 30 points left of the view and in the red half;
        // the image view was not told to clip.
        if (c.mode == 2) {
            EXPECT_TRUE(near(p.at(20, 150), R)) << "aspect fill reaches past the view, as on the phone";
        }
    }
}

TEST_F(Renderer, SwitchesShowTheirStateInTheirTintAndFadeWhenDisabled) {
    struct Case {
        bool on, enabled;
        id tint;
        Rgba track;
    };
    // The disabled track is the same green moved towards white: the full colour's red of 52 is 203
    // short of white, the faded one's 167 only 88 short.
    for (const Case& c : std::vector<Case>{{true, true, nil, {52, 199, 89, 255}},
                                           {true, true, colour(0.5, 0, 0.5), {128, 0, 128, 255}},
                                           {false, true, nil, {234, 234, 235, 255}},
                                           {true, false, nil, {167, 229, 183, 255}}}) {
        objc::Strong<> screen = view("UIView", CGRectMake(0, 0, 200, 300));
        // A switch has its own fixed size whatever the frame says, so none is given, and the
        // probes count from its origin at (100, 100).
        id control = add(screen, "UISwitch", CGRectMake(100, 100, 0, 0));
        send(control, "setOn:", c.on);
        send(control, "setEnabled:", c.enabled);
        // Without a tint the setter is not called at all, so the control's own default is what
        // gets checked.
        if (c.tint) send(control, "setOnTintColor:", c.tint);
        Pixels p = picture(screen);
        // The track shows left of an on knob and right of an off one; the knob is white.
        const Rgba track = p.at(c.on ? 107 : 144, 115.5);
        // The knob is expected to be white in every case, the disabled one included.
        const Rgba knob = p.at(c.on ? 136 : 115, 115.5);
        EXPECT_TRUE(near(track, c.track, 14)) << (c.on ? "on" : "off") << (c.enabled ? "" : " disabled") << ": "
                                              << describe(track);
        EXPECT_TRUE(near(knob, {255, 255, 255, 255}, 8)) << describe(knob);
    }
}

TEST_F(Renderer, SegmentedControlsShowTheirTitlesAndTheSelectedSegment) {
    id segments = send<id>(objc::alloc("UISegmentedControl"), "initWithItems:",
                           ns::array({ns::string("Light"), ns::string("Medium"), ns::string("Strong")}));
    send(root, "addSubview:", segments);
    // The parent has retained the control, so the reference from alloc is given up here. The
    // pointer stays good for the rest of the test because root keeps the view.
    objc_release(segments);
    send(segments, "setSelectedSegmentIndex:", NSInteger(2));
    send(root, "setBackgroundColor:", colour(1, 1, 1));
    // The control was given no frame, so this reads the size it chose for itself. Only the origin
    // is changed before it is set back.
    CGRect frame = send<CGRect>(segments, "frame");
    frame.origin = CGPointMake(0, 100);
    send(segments, "setFrame:", frame);
    Pixels p = picture(root);
    const double third = frame.size.width / 3;
    // The grey track has 765 - 234 - 234 - 235 = 62 ink, far under the threshold of 300, so only
    // the letters are counted.
    for (int i = 0; i < 3; ++i) EXPECT_GT(p.inkCount(i * third, 100, third, frame.size.height, 300), 10) << "title " << i;
    // The selected segment is a white lozenge on the grey track.
    EXPECT_TRUE(near(p.at(2 * third + 6, 104), {255, 255, 255, 255}, 6)) << describe(p.at(2 * third + 6, 104));
    // Like the probe before it, this one is 6 points into its segment and 4 below the control's
    // top, near the corner and away from the title in the middle.
    EXPECT_TRUE(near(p.at(6, 104), {234, 234, 235, 255}, 10)) << describe(p.at(6, 104));
}

}  // namespace
