// UIImage. Files are named by device paths and read through the device
// folder; a file that is missing, unreadable or not a complete PNG gives nil.
#include "UIKit/UIImage.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Foundation/DevicePath.h"
#include "Foundation/NSString.h"
#include "ListClasses.h"
#include "PNGDecoder.h"
#include "UIKit/CoreGraphics.h"
#include "objc/define.h"

namespace {

using objc::send;

// The scale that a file name announces: "icon@2x.png" is drawn at 2 pixels a point.
double scaleFromName(const std::string& path) {
    std::string name = path.substr(path.find_last_of('/') + 1);
    std::string stem = name.substr(0, name.find_last_of('.'));
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@2x") == 0) return 2;
    if (stem.size() > 3 && stem.compare(stem.size() - 3, 3, "@3x") == 0) return 3;
    return 1;
}

// The whole file, or false for anything that is not a readable regular file.
bool readRegularFile(const std::filesystem::path& file, std::vector<std::uint8_t>& bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return false;
    std::FILE* in = std::fopen(file.c_str(), "rb");
    if (!in) return false;
    std::uint8_t chunk[16384];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    bool failed = std::ferror(in) != 0;
    std::fclose(in);
    return !failed;
}

bool loadFile(UIImage* image, const std::string& devicePath) {
    if (devicePath.empty()) return false;
    auto host = device::hostPath(devicePath);
    if (!host) return false;
    std::vector<std::uint8_t> bytes;
    if (!readRegularFile(*host, bytes)) return false;
    auto decoded = uikit::detail::decodePNG(bytes);
    if (!decoded) return false;
    image->pixelWidth = decoded->width;
    image->pixelHeight = decoded->height;
    image->rgba = std::move(decoded->rgba);
    image->scale = scaleFromName(devicePath);
    image->devicePath = devicePath;
    return true;
}

// -initWithContentsOfFile: consumes the allocation and answers nil on failure, as on the phone.
id initWithContentsOfFile(UIImage* self, SEL, id path) {
    id object = objc::sendSuper<id>(self, objc_getClass("UIImage"), "init");
    if (!object) return nil;
    if (!loadFile(objc::storage<UIImage>(object), ns::text(path))) {
        objc_release(object);
        return nil;
    }
    return object;
}

id imageWithContentsOfFile(id cls, SEL, id path) {
    id image = send<id>(send<id>(cls, "alloc"), "initWithContentsOfFile:", path);
    return image ? objc_autorelease(image) : nil;
}

// The files that a name stands for on this 2x screen, best first: for
// "icon.png", "icon@2x.png" then "icon.png"; for "icon" without an extension,
// "icon@2x.png", "icon.png", then "icon" itself. Only the last component of
// the name counts: a dot in a folder name ("Prefs.bundle/icon") is no extension.
std::vector<std::string> candidatesFor(const std::string& base) {
    std::size_t slash = base.find_last_of('/');
    std::size_t dot = base.find_last_of('.');
    bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
    if (!hasExtension) return {base + "@2x.png", base + ".png", base};
    std::string stem = base.substr(0, dot);
    std::string extension = base.substr(dot);
    if (scaleFromName(base) != 1) return {base};  // the name asks for one scale itself
    return {stem + "@2x" + extension, base};
}

// Looks in `bundle` (the main bundle when nil) for the files the name stands
// for; an absolute name is taken as it is.
id imageNamedInBundle(id cls, SEL, id name, id bundle, id) {
    std::string text = ns::text(name);
    if (text.empty()) return nil;
    std::string base;
    if (text[0] == '/') {
        base = text;
    } else {
        if (!bundle) bundle = objc_getClass("NSBundle") ? send<id>(objc::cls("NSBundle"), "mainBundle") : nil;
        std::string folder = ns::text(send<id>(bundle, "bundlePath"));
        if (folder.empty()) return nil;
        base = folder + "/" + text;
    }
    for (const std::string& candidate : candidatesFor(base)) {
        if (id image = imageWithContentsOfFile(cls, nullptr, ns::string(candidate))) return image;
    }
    return nil;
}

id imageNamed(id cls, SEL, id name) { return imageNamedInBundle(cls, nullptr, name, nil, nil); }

CGSize size(UIImage* self, SEL) {
    return CGSize{self->pixelWidth / self->scale, self->pixelHeight / self->scale};
}
double scale(UIImage* self, SEL) { return self->scale; }

id description(UIImage* self, SEL) {
    return ns::format("<UIImage: %p>, {%g, %g} scale %g, %s", static_cast<void*>(self), self->pixelWidth / self->scale,
                      self->pixelHeight / self->scale, self->scale, self->devicePath.c_str());
}

}  // namespace

namespace uikit::detail {
void registerImage() {
    objc::ClassBuilder<UIImage>("UIImage", "NSObject")
        .classMethod("imageWithContentsOfFile:", imageWithContentsOfFile)
        .classMethod("imageNamed:", imageNamed)
        .classMethod("imageNamed:inBundle:compatibleWithTraitCollection:", imageNamedInBundle)
        .method("initWithContentsOfFile:", initWithContentsOfFile)
        .method("size", size)
        .method("scale", scale)
        .method("description", description)
        .registerClass();
}
}  // namespace uikit::detail
