// NSFileManager: file operations on device paths. Without a device folder, or
// for a path that would leave it, every operation answers false or nil and
// the log says why. Error out-parameters are set to nil: the reason is in the log.
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "Foundation/Foundation.h"
#include "Internal.h"

namespace fs = std::filesystem;

namespace {

using objc::Strong;
using namespace ns::detail;

void clearError(id* error) {
    if (error) *error = nullptr;
}

id defaultManager(Class cls, SEL) {
    static id shared = [cls] {
        id object = class_createInstance(cls, 0);
        makeImmortal(object);
        return object;
    }();
    return shared;
}

bool fileExistsAtPathIsDirectory(id, SEL, id path, bool* isDirectory) {
    if (isDirectory) *isDirectory = false;
    auto host = fileOperationPath(ns::text(path), "fileExistsAtPath:");
    if (!host) return false;
    std::error_code ec;
    auto status = fs::status(*host, ec);
    if (ec || !fs::exists(status)) return false;
    if (isDirectory) *isDirectory = fs::is_directory(status);
    return true;
}

bool fileExistsAtPath(id self, SEL, id path) { return fileExistsAtPathIsDirectory(self, nullptr, path, nullptr); }

// As on iOS, whether the caller may execute it (so a folder one may search
// answers yes too).
bool isExecutableFileAtPath(id, SEL, id path) {
    auto host = fileOperationPath(ns::text(path), "isExecutableFileAtPath:");
    return host && ::access(host->c_str(), X_OK) == 0;
}

id contentsOfDirectory(id, SEL, id path, id* error) {
    clearError(error);
    std::string devicePath = ns::text(path);
    auto host = fileOperationPath(devicePath, "contentsOfDirectoryAtPath:error:");
    if (!host) return nullptr;
    std::error_code ec;
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(*host, ec)) names.push_back(entry.path().filename().string());
    if (ec) {
        logf("contentsOfDirectoryAtPath:error: %s: %s", devicePath.c_str(), ec.message().c_str());
        return nullptr;
    }
    std::sort(names.begin(), names.end());
    std::vector<Strong<>> items;
    for (auto& name : names) items.push_back(Strong<>::adopt(newString(name)));
    return objc_autorelease(newArray(std::move(items)));
}

bool createDirectory(id, SEL, id path, bool intermediates, id attributes, id* error) {
    (void)attributes;
    clearError(error);
    std::string devicePath = ns::text(path);
    auto host = fileOperationPath(devicePath, "createDirectoryAtPath:");
    if (!host) return false;
    std::error_code ec;
    if (intermediates) {
        fs::create_directories(*host, ec);
        if (!ec && fs::is_directory(*host, ec)) return true;
    } else if (fs::create_directory(*host, ec)) {
        return true;
    } else if (!ec) {
        ec = std::make_error_code(std::errc::file_exists);
    }
    logf("createDirectoryAtPath: %s: %s", devicePath.c_str(), ec ? ec.message().c_str() : "not a folder");
    return false;
}

bool removeItem(id, SEL, id path, id* error) {
    clearError(error);
    std::string devicePath = ns::text(path);
    if (devicePath == "/") {
        logf("removeItemAtPath: refusing to remove the device's root");
        return false;
    }
    auto host = fileOperationPath(devicePath, "removeItemAtPath:");
    if (!host) return false;
    std::error_code ec;
    if (fs::remove_all(*host, ec) == 0 || ec) {
        logf("removeItemAtPath: %s: %s", devicePath.c_str(), ec ? ec.message().c_str() : "no such file");
        return false;
    }
    return true;
}

// The C path that system calls take for a path: on the phone the path itself
// in the file system's encoding; here the place in the device folder that the
// device path stands for, since that is where the file really is. The bytes
// belong to an autoreleased string, as on the phone. Null (with a log line)
// for a path that cannot be mapped.
const char* fileSystemRepresentation(id, SEL, id path) {
    auto host = fileOperationPath(ns::text(path), "fileSystemRepresentationWithPath:");
    if (!host) return nullptr;
    return objc::storage<NSString>(ns::string(host->string()))->text.c_str();
}

}  // namespace

namespace ns::detail {

void registerFileManager() {
    objc::ClassBuilder<NSObject>("NSFileManager", "NSObject")
        .classMethod("defaultManager", ::defaultManager)
        .method("fileExistsAtPath:", ::fileExistsAtPath)
        .method("fileExistsAtPath:isDirectory:", ::fileExistsAtPathIsDirectory)
        .method("isExecutableFileAtPath:", ::isExecutableFileAtPath)
        .method("contentsOfDirectoryAtPath:error:", ::contentsOfDirectory)
        .method("createDirectoryAtPath:withIntermediateDirectories:attributes:error:", ::createDirectory)
        .method("removeItemAtPath:error:", ::removeItem)
        .method("fileSystemRepresentationWithPath:", ::fileSystemRepresentation)
        .registerClass();
}

}  // namespace ns::detail
