#include "Domains.h"

#include <cerrno>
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
#include "domainfile/PropertyListCheck.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace device {

namespace {

// What a conversion could not carry over (dates and data have no JSON form).
struct Conversion {
    bool leftOut = false;
};

// The bytes passed domainfile's check, so the nesting is bounded; the depth is
// still counted, so that this recursion never relies on it alone.
json fromPlist(plist_t node, int depth, Conversion& conversion) {
    if (depth > domainfile::kMaxDepth) throw std::runtime_error("a property list nested too deeply");
    switch (plist_get_node_type(node)) {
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
    case PLIST_DATE: conversion.leftOut = true; return "<date>";
    case PLIST_DATA: conversion.leftOut = true; return "<data>";
    case PLIST_ARRAY: {
        json out = json::array();
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i) out.push_back(fromPlist(plist_array_get_item(node, i), depth + 1, conversion));
        return out;
    }
    case PLIST_DICT: {
        json out = json::object();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!key) break;
            // The first of two equal keys wins, as in the processes.
            if (!out.contains(key)) out[key] = fromPlist(value, depth + 1, conversion);
            free(key);
        }
        free(it);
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

}  // namespace

std::optional<json> plistBytesToJson(const std::string& bytes, std::string* problem, bool* leftOut) {
    std::string refused;
    if (!domainfile::checkPropertyList(bytes, &refused)) {
        if (problem) *problem = refused;
        return std::nullopt;
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) {
        if (problem) *problem = "not a property list (corrupt or truncated)";
        return std::nullopt;
    }
    Conversion conversion;
    std::optional<json> out;
    try {
        out = fromPlist(root, 0, conversion);
    } catch (const std::exception& e) {
        if (problem) *problem = e.what();
    }
    plist_free(root);
    if (leftOut) *leftOut = conversion.leftOut;
    return out;
}

namespace {

struct DomainRead {
    std::optional<json> contents;  // nothing when the file cannot be read as a dictionary
    std::string bytes;
    bool leftOut = false;
    std::string problem;
};

DomainRead readDomain(const fs::path& deviceFolder, const fs::path& file) {
    DomainRead read;
    if (!domainfile::folderInside(deviceFolder, file.parent_path(), &read.problem)) return read;
    std::string problem;
    switch (domainfile::readFile(file, read.bytes, &problem)) {
        case domainfile::ReadResult::missing: read.contents = json::object(); return read;
        case domainfile::ReadResult::failed: read.problem = problem; return read;
        case domainfile::ReadResult::read: break;
    }
    if (read.bytes.empty()) {
        read.contents = json::object();
        return read;
    }
    read.contents = plistBytesToJson(read.bytes, &problem, &read.leftOut);
    if (!read.contents || !read.contents->is_object()) {
        read.contents.reset();
        read.problem = file.string() + " is not a property list dictionary" + (problem.empty() ? "" : " (" + problem + ")");
    }
    return read;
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

std::string jsonToPlistXml(const json& value) {
    plist_t root = toPlist(value);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    std::string out(xml ? xml : "", length);
    free(xml);
    plist_free(root);
    return out;
}

void updateDomain(const fs::path& deviceFolder, const fs::path& file, const std::function<void(json&)>& change) {
    domainfile::Lock lock(deviceFolder, file);
    if (!lock.held()) throw std::runtime_error(lock.problem());
    DomainRead current = readDomain(deviceFolder, file);
    std::string problem;
    if (!current.contents) {
        // Keep the unreadable file for whoever wants to look at it, as the processes do.
        std::error_code ec;
        if (fs::symlink_status(file, ec).type() != fs::file_type::not_found) {
            if (!domainfile::setAside(file, &problem)) throw std::runtime_error(problem);
        }
        current.contents = json::object();
    } else if (current.leftOut && !domainfile::copyAside(file, current.bytes, &problem)) {
        // The rewrite cannot hold dates and data; without a copy of the file as it was, it must not happen.
        throw std::runtime_error(problem);
    }
    change(*current.contents);
    if (!domainfile::replace(file, jsonToPlistXml(*current.contents), &problem)) throw std::runtime_error(problem);
}

}  // namespace device
