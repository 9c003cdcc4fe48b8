#include "Pictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppHost.h"
#include "ControlServer.h"
#include "UIKit/TouchDriver.h"
#include "render/Renderer.h"

using nlohmann::json;

namespace host {

namespace {

constexpr double kDefaultScale = 3;
// A strip shows every step at one point a pixel: enough to follow the movement.
constexpr double kStripScale = 1;

// The folder a client named, opened without following a link, once it is
// sure to be a directory of this user that no one else may write to.
class ClientFolder {
public:
    explicit ClientFolder(const json& value) {
        if (!value.is_string() || value.get<std::string>().empty())
            throw std::runtime_error("name the folder for the pictures (an absolute path)");
        path_ = value.get<std::string>();
        if (path_.front() != '/') throw std::runtime_error("the folder " + path_ + " is not an absolute path");
        fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) throw std::runtime_error("the folder " + path_ + " does not exist or is not a folder");
        struct stat info {};
        if (::fstat(fd_, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)))
            throw std::runtime_error("the folder " + path_ + " is not one of this user's own (writable by others?)");
    }
    ~ClientFolder() {
        if (fd_ >= 0) ::close(fd_);
    }
    ClientFolder(const ClientFolder&) = delete;
    ClientFolder& operator=(const ClientFolder&) = delete;

    const std::string& path() const { return path_; }

    // Writes the picture under a plain file name, whole or not at all: into a
    // new file beside it first, then renamed over it.
    void write(const std::string& name, cairo_surface_t* picture) const {
        const bool plain = !name.empty() && name.find('/') == std::string::npos && name != "." && name != ".." &&
                           name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
        if (!plain) throw std::runtime_error("\"" + name + "\" is not a plain file name ending in .png");
        const std::string partial = "." + name + "." + std::to_string(::getpid()) + ".partial";
        int fd = ::openat(fd_, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot write into " + path_);
        std::FILE* out = ::fdopen(fd, "wb");
        if (!out) {
            ::close(fd);
            ::unlinkat(fd_, partial.c_str(), 0);
            throw std::runtime_error("cannot write into " + path_);
        }
        std::string problem;
        bool written = render::writePNG(picture, out, &problem);
        written = std::fclose(out) == 0 && written;
        if (!written || ::renameat(fd_, partial.c_str(), fd_, name.c_str()) != 0) {
            ::unlinkat(fd_, partial.c_str(), 0);
            throw std::runtime_error("cannot write " + path_ + "/" + name + (problem.empty() ? "" : ": " + problem));
        }
    }

private:
    std::string path_;
    int fd_ = -1;
};

double scaleOf(const json& request) {
    auto it = request.find("scale");
    if (it == request.end() || it->is_null()) return kDefaultScale;
    if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() <= 0 ||
        it->get<double>() > render::kMaxScale)
        throw std::runtime_error("\"scale\" is a number above 0 and at most 4");
    return it->get<double>();
}

// The same picture at another scale, drawn from the first.
render::Surface rescaled(cairo_surface_t* picture, double factor) {
    const int w = std::max(1, int(std::lround(cairo_image_surface_get_width(picture) * factor)));
    const int h = std::max(1, int(std::lround(cairo_image_surface_get_height(picture) * factor)));
    render::Surface out(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
    cairo_t* cr = cairo_create(out.get());
    cairo_scale(cr, factor, factor);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_destroy(cr);
    return out;
}

// "frame-01.png", with as many digits as the last frame needs, so the names sort in order.
std::string frameName(std::size_t index, std::size_t total) {
    const int digits = std::max(2, int(std::to_string(total).size()));
    char name[40];
    std::snprintf(name, sizeof name, "frame-%0*zu.png", digits, index);
    return name;
}

// A strip shows at most this many frames, spread evenly from the first to the
// last: past it, a picture would be wider than anyone can take in (or than
// cairo can make).
constexpr std::size_t kMostInStrip = 24;

bool inStrip(std::size_t index, std::size_t total) {
    if (total <= kMostInStrip) return true;
    // The frames whose place is nearest to each of kMostInStrip evenly spaced marks.
    for (std::size_t mark = 0; mark < kMostInStrip; ++mark)
        if (index == (mark * (total - 1) + (kMostInStrip - 1) / 2) / (kMostInStrip - 1)) return true;
    return false;
}

}  // namespace

json filmDrag(const AppHost& app, CGPoint from, CGPoint to, double duration, int steps, const json& frames) {
    if (!frames.is_object()) throw std::runtime_error("\"frames\" is {folder, scale?}");
    const ClientFolder folder(frames.value("folder", json()));
    const double scale = scaleOf(frames);
    id window = app.window.get();
    const std::size_t total = std::size_t(steps) + 2;  // down, the moves, lifted
    std::vector<render::Surface> thumbnails;
    std::vector<std::string> captions;
    json files = json::array();
    // One picture of the screen as it is after a touch, laid out as after a turn of the run loop.
    auto shoot = [&](std::optional<CGPoint> finger, const std::string& caption) {
        app.layout();
        render::Surface picture = render::drawWindow(window, {scale, true, finger});
        const std::size_t index = files.size();
        const std::string name = frameName(index + 1, total);
        folder.write(name, picture.get());
        files.push_back(name);
        if (inStrip(index, total)) {
            thumbnails.push_back(rescaled(picture.get(), kStripScale / scale));
            captions.push_back(caption);
        }
    };

    // The touches of uikit::drag, one by one. A picture that cannot be
    // written lifts the finger first, so the app is not left with a touch down.
    const double t0 = uikit::lastTouchTime() + 1.0;
    try {
        uikit::touchDown(window, from, t0);
        shoot(from, "down");
        for (int i = 1; i <= steps; ++i) {
            const double f = double(i) / steps;
            const CGPoint at{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f};
            uikit::touchMove(window, at, t0 + duration * f);
            shoot(at, "move " + std::to_string(i));
        }
    } catch (...) {
        uikit::touchCancel(window, uikit::lastTouchTime());
        throw;
    }
    uikit::touchUp(window, to, t0 + duration);
    shoot(std::nullopt, "lifted");

    std::vector<cairo_surface_t*> row;
    for (auto& t : thumbnails) row.push_back(t.get());
    render::Surface strip = render::composeStrip(row, captions);
    folder.write("strip.png", strip.get());
    return json{{"folder", folder.path()}, {"files", files}, {"strip", "strip.png"}, {"scale", scale}};
}

void addPictureRequests(AppHost& app, ControlServer& server) {
    server.on("screenshot", [&app](const json& r) {
        auto path = r.find("path");
        if (path == r.end() || !path->is_string())
            throw std::runtime_error("screenshot needs \"path\": where to write the PNG, in a folder of yours");
        const std::string file = path->get<std::string>();
        const auto slash = file.find_last_of('/');
        if (slash == std::string::npos) throw std::runtime_error("the path " + file + " is not an absolute path");
        const ClientFolder folder(json(slash == 0 ? "/" : file.substr(0, slash)));
        const double scale = scaleOf(r);
        app.layout();
        render::Surface picture = render::drawWindow(app.window.get(), {scale, r.value("chrome", true), std::nullopt});
        folder.write(file.substr(slash + 1), picture.get());
        const int width = cairo_image_surface_get_width(picture.get());
        const int height = cairo_image_surface_get_height(picture.get());
        return json{{"path", file},
                    {"width", width},
                    {"height", height},
                    {"scale", scale},
                    {"size", {width / scale, height / scale}}};
    });
}

}  // namespace host
