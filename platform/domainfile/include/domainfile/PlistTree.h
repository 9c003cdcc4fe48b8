// libplist trees as the readers of the system walk them: the entries of a
// dictionary in their order, dates exact to the bit, and the choice of the
// format a tree is written in. Header-only: the readers that include it (Foundation,
// the command line) link libplist themselves; domainfile does not.
//
// A property-list date is a double, seconds since 2001-01-01 00:00:00 UTC.
// libplist 2.2 keeps that double inside its nodes and writes it unchanged in
// the binary format, but its accessors go through 32-bit seconds and
// microseconds: plist_get_date_val drops the sign of a negative fraction and
// wraps past 2069, plist_new_date rounds to the microsecond. So a date is
// taken out of a node by writing the node alone in the binary format and
// reading the 8 bytes back, and put into one by reading a one-object binary
// list made here. The XML form holds whole seconds of four-digit years only,
// so a tree holding any other date is written in the binary format instead
// (every reader of the system reads both).
#pragma once

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace domainfile {

// Calls f(key, value) for each entry of a PLIST_DICT node, in the file's order.
template <class F>
void forEachEntry(plist_t dict, F&& f) {
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict, &it);
    while (it) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, it, &key, &value);
        if (!key) break;
        f(static_cast<const char*>(key), value);
        std::free(key);
    }
    std::free(it);
}

// The date a PLIST_DATE node holds (0 for any other node).
inline double dateOf(plist_t node) {
    if (plist_get_node_type(node) != PLIST_DATE) return 0;
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    // "bplist00", the marker 0x33, then the big-endian double.
    double value = 0;
    if (bytes && length >= 17 && static_cast<unsigned char>(bytes[8]) == 0x33) {
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(bytes[9 + i]);
        std::memcpy(&value, &bits, sizeof value);
    }
    plist_to_bin_free(bytes);
    return value;
}

// A new PLIST_DATE node holding exactly `value` (the caller owns it).
inline plist_t newDate(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    // One object at offset 8, a one-byte offset table at 17, the trailer:
    // offsets and references one byte wide, one object, the top is object 0.
    unsigned char list[50] = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0x33};
    for (int i = 0; i < 8; ++i) list[9 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    list[17] = 8;
    list[18 + 6] = 1;
    list[18 + 7] = 1;
    list[18 + 15] = 1;
    list[18 + 31] = 17;
    plist_t node = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(list), sizeof list, &node);
    return node;
}

// Whether libplist's XML writer and reader carry this date over unchanged:
// whole seconds from 1900-01-01 to the end of 9999 (and not -0, which reads back as +0).
inline bool xmlHoldsDate(double value) {
    return std::isfinite(value) && value == std::floor(value) && value >= -3187296000.0 && value <= 252423993599.0 &&
           !(value == 0 && std::signbit(value));
}

// Whether the XML form carries every value of the tree (walked without recursion).
inline bool xmlHoldsTree(plist_t root) {
    std::vector<plist_t> pending{root};
    while (!pending.empty()) {
        plist_t node = pending.back();
        pending.pop_back();
        switch (plist_get_node_type(node)) {
            case PLIST_DATE:
                if (!xmlHoldsDate(dateOf(node))) return false;
                break;
            case PLIST_ARRAY:
                for (std::uint32_t i = 0, n = plist_array_get_size(node); i < n; ++i)
                    pending.push_back(plist_array_get_item(node, i));
                break;
            case PLIST_DICT: forEachEntry(node, [&](const char*, plist_t value) { pending.push_back(value); }); break;
            default: break;
        }
    }
    return true;
}

// The bytes of a file holding the tree: XML, or binary when XML would lose a date.
inline bool treeToFileBytes(plist_t root, std::string& out) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    const bool xml = xmlHoldsTree(root);
    if (xml) plist_to_xml(root, &bytes, &length);
    else plist_to_bin(root, &bytes, &length);
    if (!bytes) return false;
    out.assign(bytes, length);
    if (xml) plist_to_xml_free(bytes);
    else plist_to_bin_free(bytes);
    return true;
}

}  // namespace domainfile
