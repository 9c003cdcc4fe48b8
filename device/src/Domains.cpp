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

namespace fs = std::filesystem;
using nlohmann::json;

namespace device {

namespace {

json fromPlist(plist_t node);

json fromPlist(plist_t node) {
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
    case PLIST_DATE: return "<date>";
    case PLIST_DATA: return "<data>";
    case PLIST_ARRAY: {
        json out = json::array();
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i) out.push_back(fromPlist(plist_array_get_item(node, i)));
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
            out[key] = fromPlist(value);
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

fs::path domainFile(const fs::path& deviceFolder, const std::string& domain) {
    if (domain.empty() || domain.find('/') != std::string::npos || domain.find("..") != std::string::npos)
        throw std::invalid_argument("not a domain name: \"" + domain + "\"");
    return deviceFolder / "var/jb/var/mobile/Library/Preferences" / (domain + ".plist");
}

std::optional<json> plistBytesToJson(const std::string& bytes) {
    if (bytes.empty()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    json out = fromPlist(root);
    plist_free(root);
    return out;
}

std::optional<json> readDomainFile(const fs::path& file, std::string* problem) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return json::object();
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string bytes = buffer.str();
    if (bytes.empty()) return json::object();
    auto out = plistBytesToJson(bytes);
    if (!out || !out->is_object()) {
        if (problem) *problem = file.string() + " is not a property list dictionary";
        return std::nullopt;
    }
    return out;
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

void updateDomain(const fs::path& file, const std::function<void(json&)>& change) {
    fs::create_directories(file.parent_path());
    fs::path lockPath = file;
    lockPath += ".lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0) throw std::runtime_error("cannot open " + lockPath.string() + ": " + std::strerror(errno));
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    std::string problem;
    auto current = readDomainFile(file, &problem);
    if (!current) {
        // Keep the unreadable file for whoever wants to look at it, as the processes do.
        fs::path aside = file;
        aside += ".corrupt-" + std::to_string(::time(nullptr));
        std::error_code ec;
        fs::rename(file, aside, ec);
        current = json::object();
    }
    change(*current);
    const std::string xml = jsonToPlistXml(*current);
    fs::path temp = file;
    temp += ".tmp-" + std::to_string(::getpid());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = fd >= 0 && ::write(fd, xml.data(), xml.size()) == static_cast<ssize_t>(xml.size()) && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        ::close(lockFd);
        throw std::runtime_error("cannot write " + file.string());
    }
    ::close(lockFd);
}

}  // namespace device
