// A domain file as another program writes it, with the values our readers
// used to drop: dates (a fraction of a second, before 1970, after 2069) and
// data (NUL bytes included), alone and nested in arrays and dictionaries.
// Made with libplist directly, and compared value by value in the binary
// form, where a date is its 8-byte double: equal bits, equal values.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "domainfile/PlistTree.h"

namespace testing_support {

// `wholeSeconds`: only dates that the XML form can hold (for a file written as XML).
inline plist_t datedDomainTree(bool wholeSeconds) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "installed", domainfile::newDate(wholeSeconds ? 788918400.0 : 788918400.123456789));
    plist_dict_set_item(root, "token", plist_new_data("\x0a\x1b\x00\xff", 4));
    plist_dict_set_item(root, "empty", plist_new_data("", 0));
    plist_t history = plist_new_array();
    plist_array_append_item(history, domainfile::newDate(wholeSeconds ? -1000000000.0 : -4.75));
    plist_array_append_item(history, domainfile::newDate(wholeSeconds ? 6292900800.0 : 6292900800.5));
    plist_t entry = plist_new_dict();
    plist_dict_set_item(entry, "seen", domainfile::newDate(wholeSeconds ? 0.0 : 1e-9));
    plist_dict_set_item(entry, "blob", plist_new_data(std::string(300, '\x7f').c_str(), 300));
    plist_t deeper = plist_new_array();
    plist_array_append_item(deeper, plist_new_data("\x00", 1));
    plist_dict_set_item(entry, "deeper", deeper);
    plist_array_append_item(history, entry);
    plist_dict_set_item(root, "history", history);
    plist_dict_set_item(root, "count", plist_new_uint(3));
    return root;
}

inline std::string datedDomainBytes(bool binary, bool wholeSeconds) {
    plist_t root = datedDomainTree(wholeSeconds);
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (binary) plist_to_bin(root, &bytes, &length);
    else plist_to_xml(root, &bytes, &length);
    std::string out(bytes, length);
    std::free(bytes);
    plist_free(root);
    return out;
}

// Each top-level value of a property-list file in the binary form, by key.
inline std::map<std::string, std::string> valueBits(const std::string& file) {
    std::map<std::string, std::string> out;
    plist_t root = nullptr;
    plist_from_memory(file.data(), static_cast<std::uint32_t>(file.size()), &root);
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return out;
    }
    domainfile::forEachEntry(root, [&](const char* key, plist_t value) {
        char* bytes = nullptr;
        std::uint32_t length = 0;
        plist_to_bin(value, &bytes, &length);
        out[key] = std::string(bytes ? bytes : "", length);
        plist_to_bin_free(bytes);
    });
    plist_free(root);
    return out;
}

}  // namespace testing_support
