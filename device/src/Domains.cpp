#include "Domains.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <sys/file.h>
#include <unistd.h>

#include <plist/plist.h>

#include "domainfile/DomainFile.h"
#include "domainfile/PlistTree.h"
#include "domainfile/PropertyListCheck.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace device {

namespace {

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// A date as ISO 8601 in UTC, with the fraction of a second when there is one:
// "2026-01-01T00:00:00Z", "2026-01-01T00:00:00.25Z".
std::string isoDate(double sinceReferenceDate) {
    if (!std::isfinite(sinceReferenceDate)) return "<date: not a number>";
    const double since1970 = sinceReferenceDate + 978307200.0;
    const double whole = std::floor(since1970);
    const double clamped = std::fmax(-6.7e15, std::fmin(6.7e15, whole));
    const std::time_t seconds = static_cast<std::time_t>(clamped);
    std::tm utc{};
    if (!gmtime_r(&seconds, &utc)) return "<date out of range>";
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::string out = text;
    const double fraction = since1970 - whole;
    if (fraction > 0) {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%.6f", fraction);
        std::string f = digits + 1;  // ".250000"
        while (f.size() > 2 && f.back() == '0') f.pop_back();
        if (f != ".0") out += f;  // a fraction below a microsecond shows as the whole second
    }
    return out + "Z";
}

// Data as `defaults` shows it: lowercase hex between angle brackets.
std::string hexData(const char* bytes, std::uint64_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "<";
    for (std::uint64_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out + ">";
}

// The bytes passed domainfile's check, so the nesting is bounded; the depth is
// still counted, so that this recursion never relies on it alone.
json fromPlist(plist_t node, int depth) {
    const plist_type type = plist_get_node_type(node);
    // Collections counted as the check counts them (the root is depth 1), so a list it accepts is read whole.
    if ((type == PLIST_ARRAY || type == PLIST_DICT) && depth > domainfile::kMaxDepth)
        throw std::runtime_error("a property list nested too deeply");
    switch (type) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b != 0;
    }
    case PLIST_UINT: {
        // Integers are kept as 64-bit patterns; the domain's values are signed.
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return static_cast<int64_t>(v);
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return v;
    }
    case PLIST_STRING: {
        char* s = nullptr;
        plist_get_string_val(node, &s);
        json out = std::string(s ? s : "");
        free(s);
        return out;
    }
    case PLIST_DATE: return isoDate(domainfile::dateOf(node));
    case PLIST_DATA: {
        uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        return hexData(bytes, bytes ? length : 0);
    }
    case PLIST_ARRAY: {
        json out = json::array();
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i) out.push_back(fromPlist(plist_array_get_item(node, i), depth + 1));
        return out;
    }
    case PLIST_DICT: {
        json out = json::object();
        domainfile::forEachEntry(node, [&](const char* key, plist_t value) {
            // The first of two equal keys wins, as in the processes.
            if (!out.contains(key)) out[key] = fromPlist(value, depth + 1);
        });
        return out;
    }
    default: return nullptr;
    }
}

plist_t toPlist(const json& v) {
    switch (v.type()) {
    case json::value_t::boolean: return plist_new_bool(v.get<bool>());
    case json::value_t::number_integer: return plist_new_uint(static_cast<uint64_t>(v.get<int64_t>()));
    case json::value_t::number_unsigned: return plist_new_uint(v.get<uint64_t>());
    case json::value_t::number_float: return plist_new_real(v.get<double>());
    case json::value_t::string: return plist_new_string(v.get<std::string>().c_str());
    case json::value_t::array: {
        plist_t a = plist_new_array();
        for (auto& e : v) plist_array_append_item(a, toPlist(e));
        return a;
    }
    case json::value_t::object: {
        plist_t d = plist_new_dict();
        for (auto& [k, e] : v.items()) plist_dict_set_item(d, k.c_str(), toPlist(e));
        return d;
    }
    default: return plist_new_string("");
    }
}

// The tree for `now`, a changed JSON view of `before` (whose view was
// `beforeView`): every value the change left as it was is the node read from
// the file, copied, so dates and data (which the view shows as text) and the
// order of keys come through unchanged; only what changed is made anew.
plist_t rebuild(const json& now, plist_t before, const json& beforeView) {
    if (before && now == beforeView) return plist_copy(before);
    const plist_type type = before ? plist_get_node_type(before) : PLIST_NONE;
    if (now.is_object() && type == PLIST_DICT && beforeView.is_object()) {
        plist_t dict = plist_new_dict();
        std::vector<std::string> order;
        domainfile::forEachEntry(before, [&](const char* key, plist_t) {
            if (now.contains(key)) order.push_back(key);
        });
        for (const auto& [key, value] : now.items())
            if (!beforeView.contains(key)) order.push_back(key);
        for (const auto& key : order) {
            const auto was = beforeView.find(key);
            plist_t node = was == beforeView.end() ? toPlist(now.at(key))
                                                   : rebuild(now.at(key), plist_dict_get_item(before, key.c_str()), *was);
            if (!plist_dict_get_item(dict, key.c_str())) plist_dict_set_item(dict, key.c_str(), node);
            else plist_free(node);
        }
        return dict;
    }
    if (now.is_array() && type == PLIST_ARRAY && beforeView.is_array()) {
        // Items kept are found in their old order; added ones are made, removed ones dropped.
        plist_t array = plist_new_array();
        std::size_t next = 0;
        for (const auto& item : now) {
            std::size_t found = next;
            while (found < beforeView.size() && beforeView[found] != item) ++found;
            if (found < beforeView.size()) {
                plist_array_append_item(array, plist_copy(plist_array_get_item(before, static_cast<uint32_t>(found))));
                next = found + 1;
            } else {
                plist_array_append_item(array, toPlist(item));
            }
        }
        return array;
    }
    return toPlist(now);
}

// A checked property list as a tree, or null with the reason.
PlistPtr checkedTree(const std::string& bytes, std::string* problem) {
    std::string refused;
    if (!domainfile::checkPropertyList(bytes, &refused)) {
        if (problem) *problem = refused;
        return nullptr;
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root && problem) *problem = "not a property list (corrupt or truncated)";
    return PlistPtr(root);
}

std::optional<json> viewOf(plist_t root, std::string* problem) {
    try {
        return fromPlist(root, 1);
    } catch (const std::exception& e) {
        if (problem) *problem = e.what();
        return std::nullopt;
    }
}

std::string fileBytes(plist_t root) {
    std::string out;
    if (!domainfile::treeToFileBytes(root, out)) throw std::runtime_error("the domain could not be written as a property list");
    return out;
}

}  // namespace

std::optional<json> plistBytesToJson(const std::string& bytes, std::string* problem) {
    PlistPtr root = checkedTree(bytes, problem);
    if (!root) return std::nullopt;
    return viewOf(root.get(), problem);
}

namespace {

struct DomainRead {
    PlistPtr tree;                 // the file's values, dates and data as they are
    std::optional<json> contents;  // their view; nothing when the file cannot be read as a dictionary
    std::string problem;
};

DomainRead readDomain(const fs::path& deviceFolder, const fs::path& file) {
    DomainRead read;
    if (!domainfile::folderInside(deviceFolder, file.parent_path(), &read.problem)) return read;
    std::string problem, bytes;
    switch (domainfile::readFile(file, bytes, &problem)) {
        case domainfile::ReadResult::missing: read.contents = json::object(); return read;
        case domainfile::ReadResult::failed: read.problem = problem; return read;
        case domainfile::ReadResult::read: break;
    }
    if (bytes.empty()) {
        read.contents = json::object();
        return read;
    }
    read.tree = checkedTree(bytes, &problem);
    if (read.tree) read.contents = viewOf(read.tree.get(), &problem);
    if (!read.contents || !read.contents->is_object()) {
        read.tree.reset();
        read.contents.reset();
        read.problem = file.string() + " is not a property list dictionary" + (problem.empty() ? "" : " (" + problem + ")");
    }
    return read;
}

// Writes `root` over the domain's file under the lock held by the caller,
// setting an unreadable file aside first.
void replaceDomain(const fs::path& file, const DomainRead& current, plist_t root) {
    std::string problem;
    if (!current.contents) {
        // Keep the unreadable file for whoever wants to look at it, as the processes do.
        std::error_code ec;
        if (fs::symlink_status(file, ec).type() != fs::file_type::not_found) {
            if (!domainfile::setAside(file, &problem)) throw std::runtime_error(problem);
        }
    }
    if (!domainfile::replace(file, fileBytes(root), &problem)) throw std::runtime_error(problem);
}

}  // namespace

fs::path domainFile(const fs::path& deviceFolder, const std::string& domain) {
    if (domain.empty() || domain.find('/') != std::string::npos || domain.find("..") != std::string::npos ||
        domain.front() == '.')
        throw std::invalid_argument("not a domain name: \"" + domain + "\"");
    return deviceFolder / "var/jb/var/mobile/Library/Preferences" / (domain + ".plist");
}

std::optional<json> readDomainFile(const fs::path& deviceFolder, const fs::path& file, std::string* problem) {
    DomainRead read = readDomain(deviceFolder, file);
    if (!read.contents && problem) *problem = read.problem;
    return read.contents;
}

void updateDomain(const fs::path& deviceFolder, const fs::path& file, const std::function<void(json&)>& change) {
    domainfile::Lock lock(deviceFolder, file);
    if (!lock.held()) throw std::runtime_error(lock.problem());
    DomainRead current = readDomain(deviceFolder, file);
    json contents = current.contents ? *current.contents : json::object();
    change(contents);
    PlistPtr root(current.tree ? rebuild(contents, current.tree.get(), *current.contents) : toPlist(contents));
    replaceDomain(file, current, root.get());
}

void importDomainFile(const fs::path& deviceFolder, const fs::path& file, const std::string& bytes) {
    std::string problem;
    PlistPtr imported = checkedTree(bytes, &problem);
    if (!imported) {
        json parsed = json::parse(bytes, nullptr, false);
        if (parsed.is_discarded()) throw std::runtime_error("not a property list or JSON");
        imported.reset(toPlist(parsed));
    }
    if (plist_get_node_type(imported.get()) != PLIST_DICT)
        throw std::runtime_error("a domain is a dictionary, and this is not one");
    if (!viewOf(imported.get(), &problem)) throw std::runtime_error(problem);
    domainfile::Lock lock(deviceFolder, file);
    if (!lock.held()) throw std::runtime_error(lock.problem());
    replaceDomain(file, readDomain(deviceFolder, file), imported.get());
}

std::string exportDomainFile(const fs::path& deviceFolder, const fs::path& file) {
    DomainRead read = readDomain(deviceFolder, file);
    if (!read.contents) throw std::runtime_error(read.problem);
    if (!read.tree) return fileBytes(PlistPtr(plist_new_dict()).get());
    return fileBytes(read.tree.get());
}

}  // namespace device
