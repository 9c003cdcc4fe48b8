// The binary format, as far as the check needs it: "bplist00", the objects,
// a table of object offsets, and a 32-byte trailer that says how wide the
// offsets and object references are, how many objects there are, which one is
// the root and where the offset table starts. Every number read from the file
// is checked against the file before it is used, and the walk over the tree is
// iterative and bounded, so no input costs more than the limits allow.
//
// XML is scanned for what could hurt its reader: bytes that are not UTF-8,
// nesting depth (of collections, as the binary walk counts it, so that a file
// accepted is read whole), the number of elements, character references to U+0000 or to
// no character at all, and unterminated comments, sections and tags.
#include "domainfile/PropertyListCheck.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace domainfile {

namespace {

constexpr std::size_t kTrailerBytes = 32;
constexpr std::size_t kHeaderBytes = 8;
// Strings and data copied out, counting a shared object at each place it is used.
constexpr std::uint64_t kMaxExpandedBytes = std::uint64_t{64} << 20;

bool refuse(std::string* problem, const std::string& why) {
    if (problem) *problem = why;
    return false;
}

std::uint64_t bigEndian(const unsigned char* p, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | p[i];
    return value;
}

class BinaryCheck {
public:
    BinaryCheck(std::string_view bytes, std::string* problem)
        : data_(reinterpret_cast<const unsigned char*>(bytes.data())), size_(bytes.size()), problem_(problem) {}

    bool run() {
        if (size_ < kHeaderBytes + kTrailerBytes) return refuse(problem_, "a binary property list too short to hold its trailer");
        const unsigned char* trailer = data_ + size_ - kTrailerBytes;
        offsetWidth_ = trailer[6];
        refWidth_ = trailer[7];
        const std::uint64_t objects = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        const std::uint64_t table = bigEndian(trailer + 24, 8);
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || refWidth_ < 1 || refWidth_ > 8)
            return refuse(problem_, "a binary property list with impossible offset or reference sizes");
        const std::uint64_t tableEnd = size_ - kTrailerBytes;
        if (objects == 0 || top >= objects || table < kHeaderBytes || table > tableEnd ||
            objects > (tableEnd - table) / offsetWidth_)
            return refuse(problem_, "a binary property list whose trailer does not fit the file");
        objectCount_ = objects;
        table_ = data_ + table;
        objectsEnd_ = table;
        if (refWidth_ < 8 && (objects - 1) >> (8 * refWidth_) != 0)
            return refuse(problem_, "a binary property list with more objects than its references can name");
        checked_.assign(objectsEnd_, false);
        return walk(top);
    }

private:
    struct Object {
        unsigned type = 0;          // the marker's high nibble
        std::uint64_t count = 0;    // bytes, characters or entries
        std::uint64_t payload = 0;  // where the contents start
    };

    std::uint64_t offsetOf(std::uint64_t index) const { return bigEndian(table_ + index * offsetWidth_, offsetWidth_); }

    bool decode(std::uint64_t index, Object& out) {
        const std::uint64_t at = offsetOf(index);
        if (at < kHeaderBytes || at >= objectsEnd_) return refuse(problem_, "an object offset outside the objects");
        const unsigned marker = data_[at];
        out.type = marker >> 4;
        const unsigned info = marker & 0xF;
        std::uint64_t next = at + 1;
        auto length = [&]() -> bool {
            if (info != 0xF) {
                out.count = info;
                return true;
            }
            if (next >= objectsEnd_) return refuse(problem_, "a length past the end of the objects");
            const unsigned lengthMarker = data_[next];
            if ((lengthMarker >> 4) != 0x1 || (lengthMarker & 0xF) > 3) return refuse(problem_, "a malformed length");
            const std::uint64_t width = std::uint64_t{1} << (lengthMarker & 0xF);
            if (width > objectsEnd_ - next - 1) return refuse(problem_, "a length past the end of the objects");
            out.count = bigEndian(data_ + next + 1, width);
            next += 1 + width;
            return true;
        };
        std::uint64_t contentBytes = 0;
        switch (out.type) {
            case 0x0:
                if (info != 0x8 && info != 0x9) return refuse(problem_, "a null or fill object (not stored by preferences)");
                break;
            case 0x1:
                if (info > 3) return refuse(problem_, "an integer wider than 64 bits");
                contentBytes = std::uint64_t{1} << info;
                break;
            case 0x2:
                if (info != 2 && info != 3) return refuse(problem_, "a real of an unknown width");
                contentBytes = std::uint64_t{1} << info;
                break;
            case 0x3:
                if (info != 3) return refuse(problem_, "a date of an unknown width");
                contentBytes = 8;
                break;
            case 0x4:
            case 0x5:
                if (!length()) return false;
                contentBytes = out.count;
                break;
            case 0x6:
                if (!length()) return false;
                if (out.count > (objectsEnd_ >> 1)) return refuse(problem_, "a string longer than the file");
                contentBytes = out.count * 2;
                break;
            case 0xA:
                if (!length()) return false;
                if (out.count > objectsEnd_ / refWidth_) return refuse(problem_, "an array longer than the file");
                contentBytes = out.count * refWidth_;
                break;
            case 0xD:
                if (!length()) return false;
                if (out.count > objectsEnd_ / (2 * refWidth_)) return refuse(problem_, "a dictionary longer than the file");
                contentBytes = out.count * 2 * refWidth_;
                break;
            default: return refuse(problem_, "an object of a kind preferences do not hold");
        }
        if (contentBytes > objectsEnd_ - next) return refuse(problem_, "an object that runs past the end of the objects");
        out.payload = next;
        if (checked_[at]) return true;
        checked_[at] = true;
        return checkContents(out);
    }

    bool checkContents(const Object& o) {
        const unsigned char* p = data_ + o.payload;
        if (o.type == 0x5) {
            for (std::uint64_t i = 0; i < o.count; ++i)
                if (p[i] == 0 || p[i] >= 0x80) return refuse(problem_, "an ASCII string holding U+0000 or a non-ASCII byte");
        } else if (o.type == 0x6) {
            for (std::uint64_t i = 0; i < o.count; ++i) {
                const unsigned unit = (unsigned{p[2 * i]} << 8) | p[2 * i + 1];
                if (unit == 0) return refuse(problem_, "a string holding U+0000");
                if (unit >= 0xDC00 && unit <= 0xDFFF) return refuse(problem_, "a string holding a lone surrogate");
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    const unsigned low = i + 1 < o.count ? (unsigned{p[2 * i + 2]} << 8) | p[2 * i + 3] : 0;
                    if (low < 0xDC00 || low > 0xDFFF) return refuse(problem_, "a string holding a lone surrogate");
                    ++i;
                }
            }
        } else if (o.type == 0xA || o.type == 0xD) {
            const std::uint64_t refs = o.type == 0xA ? o.count : 2 * o.count;
            for (std::uint64_t i = 0; i < refs; ++i)
                if (bigEndian(p + i * refWidth_, refWidth_) >= objectCount_)
                    return refuse(problem_, "a reference to an object that does not exist");
        }
        return true;
    }

    // Walks the tree as a reader would expand it; a shared object counts at
    // every place it is used, and an object that holds itself nests without
    // end, so both run into the limits instead of the reader's stack.
    bool walk(std::uint64_t top) {
        struct Pending {
            std::uint64_t index;
            int depth;
            bool mustBeKey;
        };
        std::vector<Pending> pending{{top, 1, false}};
        std::size_t nodes = 1;
        std::uint64_t expandedBytes = 0;
        while (!pending.empty()) {
            const Pending item = pending.back();
            pending.pop_back();
            Object o;
            if (!decode(item.index, o)) return false;
            if (item.mustBeKey && o.type != 0x5 && o.type != 0x6) return refuse(problem_, "a dictionary key that is not a string");
            if (o.type == 0x4 || o.type == 0x5 || o.type == 0x6) {
                expandedBytes += o.type == 0x6 ? 3 * o.count : o.count;
                if (expandedBytes > kMaxExpandedBytes) return refuse(problem_, "a property list that expands past the size limit");
            }
            if (o.type != 0xA && o.type != 0xD) continue;
            if (item.depth > kMaxDepth) return refuse(problem_, "nested too deeply (or a collection that holds itself)");
            const std::uint64_t refs = o.type == 0xA ? o.count : 2 * o.count;
            if (refs > kMaxNodes - nodes) return refuse(problem_, "more values than a property list may hold");
            nodes += refs;
            const unsigned char* p = data_ + o.payload;
            for (std::uint64_t i = 0; i < refs; ++i) {
                const bool key = o.type == 0xD && i < o.count;
                pending.push_back({bigEndian(p + i * refWidth_, refWidth_), item.depth + 1, key});
            }
        }
        return true;
    }

    const unsigned char* data_;
    std::size_t size_;
    std::string* problem_;
    unsigned offsetWidth_ = 0;
    unsigned refWidth_ = 0;
    std::uint64_t objectCount_ = 0;
    const unsigned char* table_ = nullptr;
    std::uint64_t objectsEnd_ = 0;
    std::vector<bool> checked_;  // object offsets whose contents were checked already
};

bool checkCharacterReference(std::string_view text, std::size_t& i, std::string* problem) {
    // At "&#"; a reference names one character, never U+0000 or a surrogate.
    std::size_t j = i + 2;
    const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
    if (hex) ++j;
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (; j < text.size() && text[j] != ';'; ++j, ++digits) {
        const char c = text[j];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return refuse(problem, "a malformed character reference");
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0x10FFFF) return refuse(problem, "a character reference past U+10FFFF");
    }
    if (j >= text.size() || digits == 0) return refuse(problem, "a malformed character reference");
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return refuse(problem, "a character reference to U+0000 or a surrogate");
    i = j;
    return true;
}

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF):
// the text of strings and keys is passed on as it stands.
bool wellFormedUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        std::uint32_t value;
        if (c >= 0xC2 && c <= 0xDF) length = 2, value = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) length = 3, value = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) length = 4, value = c & 0x07;
        else return false;
        if (i + length > n) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            value = (value << 6) | (p[i + k] & 0x3F);
        }
        if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
            (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

// Whether the element whose tag starts at `at` (just past "<" or "</") is a
// collection, the only elements that count towards the nesting limit.
bool isCollectionTag(std::string_view text, std::size_t at) {
    auto named = [&](std::string_view name) {
        if (text.compare(at, name.size(), name) != 0) return false;
        const std::size_t end = at + name.size();
        return end < text.size() && (text[end] == '>' || text[end] == '/' || text[end] == ' ' || text[end] == '\t' ||
                                     text[end] == '\n' || text[end] == '\r');
    };
    return named("array") || named("dict");
}

bool checkXml(std::string_view text, std::string* problem) {
    if (!wellFormedUtf8(text)) return refuse(problem, "an XML property list that is not well-formed UTF-8");
    // Open elements, each marked when it is a collection. Collections nest as
    // in the binary format (the root is depth 1), and the readers count them
    // the same way; every element together nests at most two deeper (the
    // plist element outside, a leaf inside).
    std::vector<bool> open;
    int collections = 0;
    std::size_t elements = 0;
    auto skipTo = [&](std::size_t& i, std::string_view end) {
        const std::size_t at = text.find(end, i);
        if (at == std::string_view::npos) return false;
        i = at + end.size() - 1;
        return true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\0') return refuse(problem, "a NUL byte in an XML property list");
        if (c == '&') {
            if (text.compare(i, 2, "&#") == 0 && !checkCharacterReference(text, i, problem)) return false;
            continue;
        }
        if (c != '<') continue;
        const std::string_view rest = text.substr(i);
        bool closed = true;
        if (rest.starts_with("<!--")) closed = skipTo(i, "-->");
        else if (rest.starts_with("<![CDATA[")) closed = skipTo(i, "]]>");
        else if (rest.starts_with("<?")) closed = skipTo(i, "?>");
        else if (rest.starts_with("<!")) {
            const std::size_t bracket = text.find('[', i), end = text.find('>', i);
            closed = bracket != std::string_view::npos && bracket < end ? skipTo(i, "]>") : skipTo(i, ">");
        } else {
            // A tag; quoted attribute values may hold '>'.
            const bool closing = rest.starts_with("</");
            const bool collection = isCollectionTag(text, i + (closing ? 2 : 1));
            std::size_t j = i + 1;
            char quote = 0;
            for (; j < text.size(); ++j) {
                if (text[j] == '\0') return refuse(problem, "a NUL byte in an XML property list");
                if (quote) {
                    if (text[j] == quote) quote = 0;
                } else if (text[j] == '"' || text[j] == '\'') {
                    quote = text[j];
                } else if (text[j] == '>') {
                    break;
                }
            }
            if (j >= text.size()) return refuse(problem, "an unterminated tag");
            const bool empty = text[j - 1] == '/';
            i = j;
            if (closing) {
                if (open.empty()) return refuse(problem, "a closing tag without its opening tag");
                if (open.back()) --collections;
                open.pop_back();
            } else {
                if (++elements > kMaxNodes + 1) return refuse(problem, "more values than a property list may hold");
                // An empty <array/> or <dict/> is a collection one deeper all the same.
                if (collection && collections + 1 > kMaxDepth) return refuse(problem, "nested too deeply");
                if (!empty) {
                    if (open.size() + 1 > static_cast<std::size_t>(kMaxDepth) + 2) return refuse(problem, "nested too deeply");
                    open.push_back(collection);
                    if (collection) ++collections;
                }
            }
        }
        if (!closed) return refuse(problem, "an unterminated comment, section or declaration");
    }
    return true;
}

}  // namespace

bool checkPropertyList(std::string_view bytes, std::string* problem) {
    if (bytes.empty()) return refuse(problem, "the file is empty");
    if (bytes.size() > kMaxFileBytes) return refuse(problem, "larger than the " + std::to_string(kMaxFileBytes >> 20) + " MB a property list may be");
    if (bytes.size() >= kHeaderBytes && std::memcmp(bytes.data(), "bplist00", kHeaderBytes) == 0)
        return BinaryCheck(bytes, problem).run();
    return checkXml(bytes, problem);
}

}  // namespace domainfile
