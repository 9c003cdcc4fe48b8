/*
 * Builds the list of installed bundles by reading Info.plist files under a device folder, and
 * answers lookups on it. Each entry is made by addBundle, which scanBundles reaches through
 * addBundlesIn and bundleForLaunchPath also calls directly. Nothing is cached, so each scan walks
 * the disk again. Folders are handled as host paths, while the paths stored in an entry start at
 * the device's root.
 */
#include "Catalog.h"

#include <algorithm>
#include <cctype>

#include "Domains.h"
#include "domainfile/DomainFile.h"
#include "domainfile/PropertyListCheck.h"

namespace fs = std::filesystem;

namespace device {

namespace {

std::string lower(std::string s) {
    // Taking unsigned char matters: tolower is undefined for negative values, which bytes of UTF-8
    // names can be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// With the device at /d, /d/Applications/Notes.app becomes /Applications/Notes.app. fs::relative
// resolves links on both sides first.
std::string devicePathOf(const fs::path& deviceFolder, const fs::path& hostPath) {
    return "/" + fs::relative(hostPath, deviceFolder).generic_string();
}

void addBundle(const fs::path& deviceFolder, const fs::path& folder, std::vector<BundleEntry>& out) {
    auto info = readInfoPlist(folder);
    if (!info || !info->is_object()) return;
    BundleEntry e;
    // Without the key, Notes.app is taken to hold an executable called Notes.
    e.executable = info->value("CFBundleExecutable", folder.stem().string());
    e.bundleId = info->value("CFBundleIdentifier", "");
    e.name = info->value("CFBundleDisplayName", info->value("CFBundleName", e.executable));
    e.kind = info->value("WendlowProcessKind", folder.extension() == ".appex" ? "extension" : "app");
    e.bundlePath = devicePathOf(deviceFolder, folder);
    e.launchPath = e.bundlePath + "/" + e.executable;
    // The bundle goes in before its plug-ins: bundleForLaunchPath relies on the first entry being
    // the folder it asked for.
    out.push_back(std::move(e));
    std::error_code ec;
    if (fs::is_directory(folder / "PlugIns", ec)) {
        std::vector<fs::path> plugins;
        for (auto& p : fs::directory_iterator(folder / "PlugIns", ec))
            if (p.path().extension() == ".appex") plugins.push_back(p.path());
        // Directory iteration has no defined order, so sorting keeps the result the same from scan
        // to scan.
        std::sort(plugins.begin(), plugins.end());
        for (auto& p : plugins) addBundle(deviceFolder, p, out);
    }
}

void addBundlesIn(const fs::path& deviceFolder, const fs::path& place, std::vector<BundleEntry>& out) {
    std::error_code ec;
    if (!fs::is_directory(place, ec)) return;
    std::vector<fs::path> apps;
    for (auto& p : fs::directory_iterator(place, ec))
        if (p.path().extension() == ".app") apps.push_back(p.path());
    std::sort(apps.begin(), apps.end());
    for (auto& p : apps) addBundle(deviceFolder, p, out);
}

}  // namespace

std::optional<nlohmann::json> readInfoPlist(const fs::path& bundleFolder) {
    std::string bytes, problem;
    if (domainfile::readFile(bundleFolder / "Info.plist", bytes, &problem, nullptr, /*followLink=*/true) !=
        domainfile::ReadResult::read)
        return std::nullopt;
    // Through the same check as every preference domain: a hostile Info.plist is a bundle without one.
    return plistBytesToJson(bytes);
}

std::vector<BundleEntry> scanBundles(const fs::path& deviceFolder) {
    std::vector<BundleEntry> out;
    addBundlesIn(deviceFolder, deviceFolder / "System/Library/CoreServices", out);
    addBundlesIn(deviceFolder, deviceFolder / "Applications", out);
    std::error_code ec;
    // Paired with the app's file name so that it decides the order; layOut names container folders
    // with random UUIDs, which only break ties.
    std::vector<std::pair<std::string, fs::path>> containers;
    for (auto& c : fs::directory_iterator(deviceFolder / "var/containers/Bundle/Application", ec)) {
        for (auto& p : fs::directory_iterator(c.path(), ec))
            if (p.path().extension() == ".app") containers.emplace_back(p.path().filename().string(), c.path());
    }
    std::sort(containers.begin(), containers.end());
    for (auto& [name, container] : containers) {
        std::vector<BundleEntry> one;
        addBundlesIn(deviceFolder, container, one);
        out.insert(out.end(), one.begin(), one.end());
    }
    return out;
}

std::optional<BundleEntry> bundleForLaunchPath(const fs::path& deviceFolder, const std::string& launchPath) {
    for (auto& b : scanBundles(deviceFolder))
        if (b.launchPath == launchPath) return b;
    // A bundle made after the scan, or an executable beside the main one: its folder still decides.
    fs::path folder = fs::path(launchPath).parent_path();
    std::vector<BundleEntry> one;
    // For /Applications/Notes.app/helper this reads Applications/Notes.app under the device.
    // relative_path() drops the leading slash, since appending an absolute path would replace
    // deviceFolder.
    addBundle(deviceFolder, deviceFolder / folder.relative_path(), one);
    if (one.empty()) return std::nullopt;
    BundleEntry e = one.front();
    // Identifier, name and kind stay the bundle's; only the path and executable become those asked
    // for.
    e.launchPath = launchPath;
    e.executable = fs::path(launchPath).filename().string();
    return e;
}

// The exact pass covers the whole list first, so a later exact match beats an earlier one that
// differs in case. Among equals the first in list order wins.
std::optional<BundleEntry> findBundle(const std::vector<BundleEntry>& bundles, const std::string& what) {
    for (auto& b : bundles)
        if (b.bundleId == what || b.name == what || b.executable == what || b.launchPath == what) return b;
    const std::string w = lower(what);
    for (auto& b : bundles)
        if (lower(b.bundleId) == w || lower(b.name) == w || lower(b.executable) == w) return b;
    return std::nullopt;
}

std::string launchPathProblem(const fs::path& deviceFolder, const std::string& launchPath) {
    if (launchPath.empty() || launchPath.front() != '/') return "not an absolute launch path: \"" + launchPath + "\"";
    for (auto& part : fs::path(launchPath))
        if (part == ".." || part == ".")
            return "a launch path with \"" + part.string() + "\" in it is refused: \"" + launchPath + "\"";
    // Only the parent folder is passed on: for /Applications/Notes.app/Notes that is
    // Applications/Notes.app inside the device.
    if (std::string why;
        !domainfile::folderInside(deviceFolder, deviceFolder / fs::path(launchPath).relative_path().parent_path(), &why))
        return "the launch path " + launchPath + " leaves the device (" + why + ")";
    return {};
}

}  // namespace device
