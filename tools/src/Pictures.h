// Pictures of the device's screens, from wendlow-sim's side. The app host
// writes each PNG into a private folder that this process makes for it (a
// "darkroom", readable and writable by this user only), and the file is then
// moved where the user asked; so an app host never writes into the user's
// own folders, and a half-written file is never seen there.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <device/Device.h>
#include <nlohmann/json.hpp>

namespace sim {

// The scale of pictures unless asked otherwise: the phone's 3 pixels a point.
inline constexpr double kPictureScale = 3;

class Darkroom {
public:
    Darkroom();  // throws std::runtime_error when no private folder can be made
    ~Darkroom();
    Darkroom(const Darkroom&) = delete;
    Darkroom& operator=(const Darkroom&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct PictureOptions {
    double scale = kPictureScale;
    bool chrome = true;  // the status bar and the home indicator, which the system draws over the app
};

struct Picture {
    std::filesystem::path file;
    int width = 0, height = 0;  // pixels
    double scale = kPictureScale;
};

// Takes a picture of what the app shows now and writes it to `destination`
// (its folder is made when missing). Throws std::runtime_error with the
// app's or the file system's reason.
Picture takeScreenshot(device::App& app, const std::filesystem::path& destination, const PictureOptions& options = {});

// A drag or edge swipe that keeps its pictures: `request` gets the "frames"
// part; after the answer, collectFrames moves the pictures (frame-01.png ...,
// strip.png) into `folder` (made when missing) and answers their paths, the
// strip last.
class FilmedGesture {
public:
    FilmedGesture(nlohmann::json& request, double scale = kPictureScale);
    std::vector<std::filesystem::path> collect(const nlohmann::json& answer, const std::filesystem::path& folder);

private:
    Darkroom darkroom_;
};

// "kept a picture of ‘Groceries’ in notes.png (1125 × 2436 pixels)".
std::string screenshotWords(const Picture& picture, const std::string& screenTitle);

// A step's words as a file name: "swipe-back-from-middle".
std::string slugOf(const std::string& words);
// A numbered file name for a step: "003-swipe-back-from-middle.png".
std::string pictureName(int number, const std::string& words);

}  // namespace sim
