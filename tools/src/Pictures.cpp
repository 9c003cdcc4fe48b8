/*
 * Gets pictures out of an app: the request names a place in a temporary folder, and once the app
 * has answered ok the files are moved to where the caller wants them. takeScreenshot does this in
 * one call. A filmed gesture is split: the constructor adds the folder to the request, the caller
 * sends it, and collect moves the files that the answer lists. The folder is deleted with its
 * Darkroom, so collect has to run while the FilmedGesture is alive. The remaining functions turn a
 * step's words into file names and a picture into a sentence.
 */
#include "Pictures.h"

#include "Describe.h"

#include <stdlib.h>

#include <cctype>
#include <regex>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;
using nlohmann::json;

namespace sim {

namespace {

// Moves a file, also across file systems (the darkroom may live on another).
void moveFile(const fs::path& from, const fs::path& to) {
    std::error_code error;
    // If the folder cannot be made, nothing is reported yet: the rename and the copy then fail
    // too, and the copy's error becomes the message.
    if (to.has_parent_path()) fs::create_directories(to.parent_path(), error);
    error.clear();
    fs::rename(from, to, error);
    if (!error) return;
    error.clear();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    if (error) throw std::runtime_error("cannot write " + to.string() + ": " + error.message());
    fs::remove(from, error);
}

json askFor(device::App& app, const json& request) {
    json answer = app.call(request, std::chrono::seconds(30));
    if (!answer.is_object() || !answer.value("ok", false))
        throw std::runtime_error(answer.is_object() ? answer.value("error", "no picture") : "no answer");
    return answer;
}

}  // namespace

Darkroom::Darkroom() {
    // mkdtemp writes the random part over the X's in place, so it needs this writable string,
    // which afterwards holds the real path.
    std::string pattern = (fs::temp_directory_path() / "wendlow-pictures-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a private folder for the pictures");
    path_ = pattern;
}

Darkroom::~Darkroom() {
    std::error_code error;
    fs::remove_all(path_, error);
}

Picture takeScreenshot(device::App& app, const fs::path& destination, const PictureOptions& options) {
    Darkroom darkroom;
    const fs::path developed = darkroom.path() / "screen.png";
    json answer = askFor(app, {{"cmd", "screenshot"}, {"path", developed.string()}, {"scale", options.scale},
                               {"chrome", options.chrome}});
    moveFile(developed, destination);
    return Picture{destination, answer.value("width", 0), answer.value("height", 0), answer.value("scale", options.scale)};
}

FilmedGesture::FilmedGesture(json& request, double scale) {
    request["frames"] = {{"folder", darkroom_.path().string()}, {"scale", scale}};
}

std::vector<fs::path> FilmedGesture::collect(const json& answer, const fs::path& folder) {
    const json frames = answer.value("frames", json::object());
    std::vector<std::string> names;
    for (const auto& name : frames.value("files", json::array()))
        if (name.is_string()) names.push_back(name.get<std::string>());
    if (frames.contains("strip") && frames["strip"].is_string()) names.push_back(frames["strip"].get<std::string>());
    if (names.empty()) throw std::runtime_error("the app kept no pictures of the gesture");

    std::error_code error;
    fs::create_directories(folder, error);
    if (!fs::is_directory(folder, error)) throw std::runtime_error("cannot make the folder " + folder.string());
    // Frames of an earlier, longer gesture would read as part of this one.
    static const std::regex ours(R"(frame-\d+\.png)");
    // Runs before the new files are moved in, which would otherwise be deleted too. Just names
    // such as frame-07.png go; other files in the folder stay.
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (std::regex_match(entry.path().filename().string(), ours)) fs::remove(entry.path(), error);

    std::vector<fs::path> kept;
    for (const auto& name : names) {
        if (name.find('/') != std::string::npos) continue;  // only names inside the darkroom
        moveFile(darkroom_.path() / name, folder / name);
        kept.push_back(folder / name);
    }
    return kept;
}

// A run of other characters becomes one dash, with none at either end: "Swipe back, twice!" gives
// "swipe-back-twice".
std::string slugOf(const std::string& words) {
    std::string slug;
    // unsigned char, because isalnum and tolower are undefined for negative values, which bytes
    // above 127 would give where char is signed.
    for (unsigned char c : words) {
        if (std::isalnum(c)) slug += char(std::tolower(c));
        else if (!slug.empty() && slug.back() != '-') slug += '-';
        if (slug.size() >= 48) break;
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug.empty() ? std::string("step") : slug;
}

std::string pictureName(int number, const std::string& words) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%03d-", number);
    return prefix + slugOf(words) + ".png";
}

std::string screenshotWords(const Picture& picture, const std::string& screenTitle) {
    return "kept a picture" + (screenTitle.empty() ? std::string() : " of " + inQuotes(screenTitle)) +
           " in " + picture.file.string() + " (" + std::to_string(picture.width) + " \xC3\x97 " +
           std::to_string(picture.height) + " pixels)";
}

}  // namespace sim
