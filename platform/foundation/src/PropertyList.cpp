// Property lists: libplist reads XML and binary files and writes XML, or the
// binary format for a list holding a date that XML cannot carry exactly. The
// plain XML form, which preference domains almost always have, is read and
// written in one pass instead (PlainPropertyList.cpp), to the same result. No byte
// reaches libplist before the bounded check of domainfile has passed it (libplist
// asserts, recurses and expands shared objects without limit on hostile input).
// Reading never touches the file; writing goes through a temporary file in the
// same folder so that readers see the old file or the new one, never a part.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include <plist/plist.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unordered_set>

#include "domainfile/DomainFile.h"
#include "domainfile/PlistTree.h"
#include "domainfile/PropertyListCheck.h"

#include "Foundation/Foundation.h"
#include "Internal.h"

namespace fs = std::filesystem;

namespace {

using objc::Strong;
using namespace ns::detail;

constexpr int kMaxDepth = domainfile::kMaxDepth;

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// A date or data node as an object (+1); the date exact to the bit.
id dateFromNode(plist_t node) {
    return objc_retain(ns::date(domainfile::dateOf(node)));
}
id dataFromNode(plist_t node) {
    uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(node, &length);
    return objc_retain(ns::data(std::string_view(bytes ? bytes : "", bytes ? length : 0)));
}

// +1 object for a node, or nil for a node that has no object form (logged once
// per read). `depth` is the node's nesting, the root's is 1; the check of the
// bytes refused any collection deeper than kMaxDepth, so nothing is cut off
// here unless the two disagree.
id objectFromNode(plist_t node, int depth, std::string& skipped) {
    const plist_type type = plist_get_node_type(node);
    if ((type == PLIST_DICT || type == PLIST_ARRAY) && depth > kMaxDepth) {
        skipped = "a collection nested too deeply was left out";
        return nullptr;
    }
    switch (type) {
        case PLIST_DICT: {
            std::vector<std::pair<Strong<>, Strong<>>> entries;
            // The first of two equal keys wins, as it always has; a set keeps the check linear.
            std::unordered_set<std::string> seen;
            domainfile::forEachEntry(node, [&](const char* key, plist_t value) {
                Strong<> object = Strong<>::adopt(objectFromNode(value, depth + 1, skipped));
                if (object && seen.insert(key).second) entries.emplace_back(Strong<>::adopt(newString(key)), std::move(object));
            });
            return newDictionary(std::move(entries));
        }
        case PLIST_ARRAY: {
            std::vector<Strong<>> items;
            uint32_t n = plist_array_get_size(node);
            for (uint32_t i = 0; i < n; ++i) {
                Strong<> object = Strong<>::adopt(objectFromNode(plist_array_get_item(node, i), depth + 1, skipped));
                if (object) items.push_back(std::move(object));
            }
            return newArray(std::move(items));
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return newString(std::string(text ? text : "", text ? length : 0));
        }
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return objc_retain(ns::number(value != 0));
        }
        case PLIST_UINT: {
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // Stored as two's complement: negative integers read back as themselves.
            return objc_retain(ns::number(static_cast<std::int64_t>(value)));
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return objc_retain(ns::number(value));
        }
        case PLIST_DATE: return dateFromNode(node);
        case PLIST_DATA: return dataFromNode(node);
        default: skipped = "a value of an unknown kind was left out"; return nullptr;
    }
}

// A node for an object, or null with the reason. The same depth rule as the
// reader's, so whatever is written can be read back whole.
// Dates as they are, or to the whole second below them (as the phone's XML
// writer gives them, and so as a file written that way reads back).
enum class Dates { Exact, WholeSeconds };

plist_t nodeFromObject(id object, int depth, std::string& error, Dates dates) {
    if (ns::isString(object)) return plist_new_string(objc::storage<NSString>(object)->text.c_str());
    if (ns::isNumber(object)) {
        auto* n = objc::storage<NSNumber>(object);
        switch (n->kind) {
            case NSNumber::Kind::Bool: return plist_new_bool(n->boolean);
            case NSNumber::Kind::Integer: return plist_new_uint(static_cast<uint64_t>(n->integer));
            case NSNumber::Kind::Double: return plist_new_real(n->real);
        }
    }
    if (ns::isDate(object)) {
        const double value = ns::timeIntervalSinceReferenceDate(object);
        // + 0.0: a negative zero is written as the reference date itself.
        return domainfile::newDate(dates == Dates::Exact ? value : std::floor(value) + 0.0);
    }
    if (ns::isData(object)) {
        const std::string_view bytes = ns::dataBytes(object);
        return plist_new_data(bytes.data(), bytes.size());
    }
    const bool collection = ns::isArray(object) || ns::isDictionary(object);
    if (collection && depth > kMaxDepth) {
        error = "nested too deeply (a collection that holds itself?)";
        return nullptr;
    }
    if (ns::isArray(object)) {
        plist_t array = plist_new_array();
        for (id item : ns::items(object)) {
            plist_t child = nodeFromObject(item, depth + 1, error, dates);
            if (!child) {
                plist_free(array);
                return nullptr;
            }
            plist_array_append_item(array, child);
        }
        return array;
    }
    if (ns::isDictionary(object)) {
        plist_t dict = plist_new_dict();
        for (auto [key, value] : ns::entries(object)) {
            if (!ns::isString(key)) {
                error = "a dictionary key is a " + std::string(object_getClassName(key)) + ", not a string";
                plist_free(dict);
                return nullptr;
            }
            plist_t child = nodeFromObject(value, depth + 1, error, dates);
            if (!child) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, objc::storage<NSString>(key)->text.c_str(), child);
        }
        return dict;
    }
    error = object ? "a " + std::string(object_getClassName(object)) + " cannot be stored in a property list"
                   : "nil cannot be stored in a property list";
    return nullptr;
}

}  // namespace

namespace ns {

id propertyListFromBytes(std::string_view bytes, std::string* error) {
    return detail::propertyListFromBytesNoting(bytes, error, nullptr);
}

id plainPropertyListFromBytes(std::string_view bytes) {
    return objc_autorelease(detail::newPlainPropertyList(bytes));
}

id generalPropertyListFromBytes(std::string_view bytes, std::string* error) {
    return detail::generalPropertyListFromBytes(bytes, error, nullptr);
}

id plainPropertyListFromCheckedBytes(std::string_view bytes) {
    if (!domainfile::checkPropertyList(bytes, nullptr)) return nil;
    return objc_autorelease(detail::newCheckedPlainPropertyList(bytes));
}

id plainPropertyListThroughVersions(const std::vector<std::string_view>& versions, bool* lastReadAgain) {
    if (lastReadAgain) *lastReadAgain = false;
    if (versions.empty()) return nil;
    detail::PlainLayout layout;
    objc::Strong<> root = objc::Strong<>::adopt(detail::newPlainPropertyList(versions.front(), nullptr, &layout));
    for (std::size_t i = 1; i < versions.size(); ++i) {
        id again = root ? detail::rereadPlainPropertyList(versions[i - 1], root.get(), layout, versions[i]) : nil;
        if (lastReadAgain) *lastReadAgain = again != nil;
        root = objc::Strong<>::adopt(again ? again : detail::newPlainPropertyList(versions[i], nullptr, &layout));
    }
    return objc_autorelease(root.release());
}

namespace detail {

id propertyListFromBytesNoting(std::string_view bytes, std::string* error, bool* leftOut, StringPool* pool,
                               PlainLayout* layout) {
    if (leftOut) *leftOut = false;
    // The plain form in one pass; the rest through the check and libplist.
    bool pastLimits = false;
    if (id plain = newPlainPropertyList(bytes, pool, layout, &pastLimits)) return objc_autorelease(plain);
    return generalPropertyListFromBytes(bytes, error, leftOut, pastLimits, pool);
}

id generalPropertyListFromBytes(std::string_view bytes, std::string* error, bool* leftOut, bool plainPastLimits,
                                StringPool* pool) {
    if (leftOut) *leftOut = false;
    std::string refused;
    if (!domainfile::checkPropertyList(bytes, &refused)) {
        if (error) *error = "not a property list that can be read safely (" + refused + ")";
        return nullptr;
    }
    if (plainPastLimits) {
        if (id plain = newCheckedPlainPropertyList(bytes, pool)) return objc_autorelease(plain);
    }
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    PlistPtr owned(root);
    if (!root) {
        if (error) *error = "not a property list (corrupt or truncated)";
        return nullptr;
    }
    std::string skipped;
    id object = objectFromNode(root, 1, skipped);
    if (!skipped.empty()) detail::logf("property list read: %s", skipped.c_str());
    if (leftOut) *leftOut = !skipped.empty();
    if (!object && error) *error = skipped;
    return objc_autorelease(object);
}

}  // namespace detail

namespace {

// The tree of `object` handed to `write`, which fills `out`; false with the reason when either fails.
template <class Write>
bool writeTree(id object, std::string* error, const char* failure, Write&& write, Dates dates = Dates::Exact) {
    std::string reason;
    plist_t root = nodeFromObject(object, 1, reason, dates);
    if (!root) {
        if (error) *error = reason;
        return false;
    }
    PlistPtr owned(root);
    if (!write(root)) {
        if (error) *error = failure;
        return false;
    }
    return true;
}

}  // namespace

bool propertyListToXml(id object, std::string& out, std::string* error) {
    return writeTree(object, error, "the property list could not be written as XML", [&](plist_t root) {
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(root, &xml, &length);
        if (!xml) return false;
        out.assign(xml, length);
        plist_to_xml_free(xml);
        return true;
    });
}

bool propertyListCanHold(id object, std::string* error) {
    // A single value of a kind a property list holds always makes a node:
    // no tree is made (and freed) to tell. Collections are walked whole.
    switch (kindOf(object)) {
        case OwnClass::String:
        case OwnClass::Number: return true;
        case OwnClass::Array:
        case OwnClass::Dictionary: break;
        case OwnClass::Other:
            if (ns::isDate(object) || ns::isData(object)) return true;
            break;
    }
    return writeTree(object, error, "", [](plist_t) { return true; });
}

bool propertyListToFileBytes(id object, std::string& out, std::string* error) {
    if (detail::writePlainPropertyList(object, out)) return true;
    return writeTree(object, error, "the property list could not be written",
                     [&](plist_t root) { return domainfile::treeToFileBytes(root, out); });
}

id readPropertyList(std::string_view devicePath, std::string* error) {
    std::string reason;
    auto host = device::hostPath(devicePath, &reason);
    if (!host) {
        if (error) *error = reason;
        return nullptr;
    }
    return detail::propertyListFromHostFile(*host, error);
}

id readPropertyListAtHostPath(const std::string& hostPath, std::string* error) {
    return detail::propertyListFromHostFile(hostPath, error);
}

bool writePropertyList(id object, std::string_view devicePath, std::string* error) {
    // An object's own file is written as the phone writes it, in XML with
    // dates to the whole second; only a date XML cannot carry even then (a
    // year outside 1900-9999) takes the binary format.
    std::string xml;
    if (!writeTree(
            object, error, "the property list could not be written",
            [&](plist_t root) { return domainfile::treeToFileBytes(root, xml); }, Dates::WholeSeconds))
        return false;
    std::string reason;
    auto host = device::hostPath(devicePath, &reason);
    if (!host) {
        if (error) *error = reason;
        return false;
    }
    // Each replacement moves the modification time forward, so readers that compare
    // (inode, size, mtime) notice it even when a freed inode is reused within one clock tick.
    std::optional<std::int64_t> minimumMtime;
    struct stat st {};
    if (::stat(host->c_str(), &st) == 0) minimumMtime = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec + 1;
    return domainfile::replace(*host, xml, error, minimumMtime);
}

namespace detail {

bool readWholeFile(const fs::path& path, std::string& out, std::string* error) {
    std::string problem;
    switch (domainfile::readFile(path, out, &problem, nullptr, /*followLink=*/true)) {
    case domainfile::ReadResult::read: return true;
    case domainfile::ReadResult::missing: problem = "no such file"; break;
    case domainfile::ReadResult::failed: break;
    }
    if (error) *error = problem;
    return false;
}

id propertyListFromHostFile(const fs::path& path, std::string* error) {
    std::string bytes;
    if (!readWholeFile(path, bytes, error)) return nullptr;
    return propertyListFromBytes(bytes, error);
}

}  // namespace detail

}  // namespace ns
