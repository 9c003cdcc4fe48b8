// Property lists made to hurt their reader, built in memory: a small writer of
// the binary format (objects, offset table, trailer) and the table of hostile
// files every reader of the system must refuse without harm.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Big-endian `width` bytes of `value`.
inline std::string bigEndian(std::uint64_t value, int width) {
    std::string out(static_cast<std::size_t>(width), '\0');
    for (int i = width - 1; i >= 0; --i, value >>= 8) out[static_cast<std::size_t>(i)] = static_cast<char>(value & 0xff);
    return out;
}

// A marker with its length: the nibble when it fits, else an integer object.
inline std::string marker(unsigned type, std::uint64_t count) {
    if (count < 15) return std::string(1, static_cast<char>((type << 4) | count));
    return std::string(1, static_cast<char>((type << 4) | 0xF)) + "\x13" + bigEndian(count, 8);
}

struct BinaryPlist {
    std::vector<std::string> objects;  // encoded objects; references are indexes into this
    int refWidth = 1;
    std::uint64_t top = 0;

    std::string ref(std::uint64_t index) const { return bigEndian(index, refWidth); }
    std::uint64_t add(std::string encoded) {
        objects.push_back(std::move(encoded));
        return objects.size() - 1;
    }
    std::string ascii(const std::string& text) const { return marker(0x5, text.size()) + text; }
    std::string utf16(const std::u16string& text) const {
        std::string out = marker(0x6, text.size());
        for (char16_t unit : text) out += bigEndian(unit, 2);
        return out;
    }
    std::string array(const std::vector<std::uint64_t>& items) const {
        std::string out = marker(0xA, items.size());
        for (auto i : items) out += ref(i);
        return out;
    }
    std::string dict(const std::vector<std::uint64_t>& keys, const std::vector<std::uint64_t>& values) const {
        std::string out = marker(0xD, keys.size());
        for (auto k : keys) out += ref(k);
        for (auto v : values) out += ref(v);
        return out;
    }

    std::string bytes() const {
        std::string out = "bplist00";
        std::vector<std::uint64_t> offsets;
        for (auto& o : objects) {
            offsets.push_back(out.size());
            out += o;
        }
        const std::uint64_t table = out.size();
        for (auto offset : offsets) out += bigEndian(offset, 8);
        out += std::string(6, '\0');
        out += static_cast<char>(8);
        out += static_cast<char>(refWidth);
        out += bigEndian(objects.size(), 8) + bigEndian(top, 8) + bigEndian(table, 8);
        return out;
    }
};

// { "enabled": true } with a key of the form `key`: the 65-byte kind that made libplist assert.
inline std::string dictionaryWithUtf16Key(const std::u16string& key) {
    BinaryPlist p;
    p.top = p.add("");
    auto k = p.add(p.utf16(key));
    auto v = p.add("\x09");
    p.objects[0] = p.dict({k}, {v});
    return p.bytes();
}

// Arrays nested `depth` deep: each holds the next.
inline std::string nestedArrays(std::uint64_t depth) {
    BinaryPlist p;
    p.refWidth = 4;
    for (std::uint64_t i = 0; i < depth; ++i) p.add(i + 1 < depth ? p.array({i + 1}) : p.array({}));
    return p.bytes();
}

// Arrays whose two items are both the next array: few objects, 2^levels nodes expanded.
inline std::string sharedExpansion(std::uint64_t levels) {
    BinaryPlist p;
    for (std::uint64_t i = 0; i < levels; ++i) p.add(p.array({i + 1, i + 1}));
    p.add("\x09");
    return p.bytes();
}

// An XML dictionary whose value nests arrays `depth` deep, `inner` innermost.
inline std::string nestedXml(std::size_t depth, const std::string& inner = "") {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>k</key>";
    for (std::size_t i = 0; i < depth; ++i) out += "<array>";
    out += inner;
    for (std::size_t i = 0; i < depth; ++i) out += "</array>";
    return out + "</dict></plist>\n";
}

struct HostilePlist {
    const char* name;
    std::string bytes;
};

// Every one must be refused (read as a corrupt file), quickly and without harm.
inline std::vector<HostilePlist> hostilePlists() {
    std::vector<HostilePlist> out;
    out.push_back({"a key holding U+0000 (UTF-16)", dictionaryWithUtf16Key(std::u16string(u"en\0abled", 8))});
    out.push_back({"a key holding a lone surrogate", dictionaryWithUtf16Key(u"a\xD800z")});
    out.push_back({"arrays nested 100,000 deep", nestedArrays(100000)});
    out.push_back({"arrays nested one past the limit", nestedArrays(258)});
    {
        BinaryPlist p;
        p.add(p.array({0}));
        out.push_back({"an array that holds itself", p.bytes()});
    }
    out.push_back({"two references per level, 40 levels", sharedExpansion(40)});
    {
        BinaryPlist p;
        p.add(p.array({7}));
        out.push_back({"a reference to an object that does not exist", p.bytes()});
    }
    {
        BinaryPlist p;
        p.top = p.add("");
        auto value = p.add("\x09");
        p.objects[0] = p.dict({value}, {value});
        out.push_back({"a dictionary key that is not a string", p.bytes()});
    }
    {
        BinaryPlist p;
        p.add(marker(0x5, 1u << 30) + "abc");
        out.push_back({"a string longer than the file", p.bytes()});
    }
    {
        std::string truncated = dictionaryWithUtf16Key(u"enabled");
        truncated.resize(truncated.size() - 5);
        out.push_back({"a truncated trailer", truncated});
    }
    {
        std::string badTable = dictionaryWithUtf16Key(u"enabled");
        badTable.replace(badTable.size() - 8, 8, bigEndian(0xFFFFFFFFFFFFFF00ull, 8));
        out.push_back({"an offset table past the end", badTable});
    }
    out.push_back({"XML nested 100,000 deep", nestedXml(100000)});
    out.push_back({"XML with a reference to U+0000",
                   "<plist version=\"1.0\"><dict><key>a&#0;b</key><true/></dict></plist>"});
    out.push_back({"XML that is not UTF-8", "<plist version=\"1.0\"><dict><key>caf\xE9\x87</key><true/></dict></plist>"});
    out.push_back({"XML with an unterminated comment", "<plist version=\"1.0\"><dict><!-- <key>a</key>"});
    // Collections one past the limit whose innermost is empty or holds a leaf:
    // once accepted, and then cut off by the reader (and by its next rewrite).
    out.push_back({"XML nested one past the limit, an empty array innermost", nestedXml(255, "<array/>")});
    out.push_back({"XML nested one past the limit, a leaf innermost", nestedXml(255, "<array><true/></array>")});
    {
        // One value more than a list may hold: a dictionary of 32,768 entries, all one key and one value.
        BinaryPlist p;
        p.top = p.add("");
        auto k = p.add(p.ascii("k"));
        auto v = p.add("\x09");
        p.objects[0] = p.dict(std::vector<std::uint64_t>(32768, k), std::vector<std::uint64_t>(32768, v));
        out.push_back({"one value more than a list may hold (binary)", p.bytes()});
        std::string xml = "<plist version=\"1.0\"><dict>";
        for (int i = 0; i < 32768; ++i) xml += "<key>k</key><true/>";
        out.push_back({"one value more than a list may hold (XML)", xml + "</dict></plist>"});
    }
    return out;
}

}  // namespace testing_support
