// The plain XML form of a property list, read in one pass straight into
// objects. It is the form this system (like libplist) writes preference
// domains in: the XML declaration and the doctype as libplist spells them, a
// <plist> element, and dictionaries, arrays, strings, integers and booleans
// in canonical spelling, with text in ASCII and only the five named entities.
//
// A reload of a preference domain used to spend four fifths of its
// instructions in the general path: the bounded check of the bytes, libplist's
// tree, the objects made from that tree and the tree freed. This reader makes
// the same objects without the tree. Whatever it does not recognise, down to
// a carriage return or a comment, it leaves to that general path, which reads
// it or refuses it as before; so it never accepts what the general path
// refuses, and never reads a file another way.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Foundation/Foundation.h"
#include "Internal.h"
#include "domainfile/PropertyListCheck.h"

namespace ns::detail {

namespace {

using objc::Strong;

// Far inside the check's limits, so that whatever is read here the check
// passes. A file past the values or keys they allow is read again once the
// check has passed it, with the depth alone kept: the check has bounded the
// values, and past the keys a plain scan finds equal ones in, a hashed set does.
constexpr int kPlainMaxDepth = 32;
constexpr std::size_t kPlainMaxNodes = 4096;
constexpr std::size_t kPlainMaxKeys = 64;  // per dictionary, so that equal keys are found by a plain scan

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
constexpr std::string_view kDoctype =
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">";

// Printable ASCII below `end` and the two line characters, but not the three
// that markup and entities begin or end with: the characters of plain text.
constexpr std::array<bool, 256> plainCharacters(int end) {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < end; ++c) table[c] = true;
    table['\t'] = table['\n'] = true;
    table['<'] = table['>'] = table['&'] = false;
    return table;
}

class PlainReader {
public:
    // `checked`: the check has passed the bytes, so only the depth is limited here.
    PlainReader(std::string_view bytes, StringPool* pool, PlainLayout* layout = nullptr, bool checked = false)
        : start_(bytes.data()), at_(bytes.data()), end_(bytes.data() + bytes.size()), pool_(pool), layout_(layout),
          checked_(checked) {}

    // Whether a reading that gave nil stopped at a limit of the reader's own.
    bool stoppedAtLimit() const { return stoppedAtLimit_; }

    // +1 object for the whole file, or nil when it is not in the plain form.
    // The declaration, the doctype and the root element are taken only as
    // this system (and libplist) writes them: any other spelling, right or
    // wrong, is the general reader's to judge.
    id read() {
        if (eat(kDeclaration)) spaces();
        if (eat(kDoctype)) spaces();
        if (!eat("<plist version=\"1.0\">") && !eat("<plist>")) return nil;
        spaces();
        Strong<> root = Strong<>::adopt(value(1));
        if (!root) return nil;
        spaces();
        if (!eat("</plist>")) return nil;
        spaces();
        if (at_ != end_) return nil;
        if (layout_) layout_->nodes = nodes_;
        return root.release();
    }

    // +1 object for a value of the root dictionary that makes up all of the
    // bytes, counted on from `nodes` elements; nil when it is not plain.
    id readValueOfRoot(std::size_t nodes) {
        nodes_ = nodes;
        Strong<> object = Strong<>::adopt(value(2));
        return object && at_ == end_ ? object.release() : nil;
    }
    std::size_t nodes() const { return nodes_; }

private:
    bool eat(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::memcmp(at_, word.data(), word.size()) != 0)
            return false;
        at_ += word.size();
        return true;
    }

    // Between elements. A carriage return is not plain: XML turns line ends into
    // line feeds, and where that matters is the general reader's business.
    void spaces() {
        while (at_ < end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n')) ++at_;
    }

    // The characters text takes as they stand (the reader also takes DEL).
    static constexpr std::array<bool, 256> kAsItStands = plainCharacters(0x80);

    // The text of an element up to `close`, entities replaced; false when it is not plain.
    bool text(std::string_view close, std::string& out) {
        out.clear();
        const char* start = at_;
        for (;;) {
            const char* p = at_;  // kept in a register: the loop writes nothing
            while (p < end_ && kAsItStands[static_cast<unsigned char>(*p)]) ++p;
            at_ = p;
            if (at_ == end_ || *at_ == '<') break;
            if (*at_ != '&') return false;  // '>', a control character or one past ASCII
            out.append(start, at_);
            if (eat("&lt;")) out += '<';
            else if (eat("&gt;")) out += '>';
            else if (eat("&amp;")) out += '&';
            else if (eat("&quot;")) out += '"';
            else if (eat("&apos;")) out += '\'';
            else return false;  // character references and anything else
            start = at_;
        }
        out.append(start, at_);
        return eat(close);
    }

    // Decimal, in canonical spelling and well inside 64 bits.
    id integer() {
        bool negative = eat("-");
        const char* digits = at_;
        std::int64_t value = 0;
        for (; at_ < end_ && *at_ >= '0' && *at_ <= '9'; ++at_) {
            if (at_ - digits == 18) return nil;  // longer ones are the general reader's, before they overflow
            value = value * 10 + (*at_ - '0');
        }
        const std::size_t count = static_cast<std::size_t>(at_ - digits);
        if (count == 0 || (count > 1 && *digits == '0') || !eat("</integer>")) return nil;
        return objc_retain(ns::number(negative ? -value : value));
    }

    // +1 object for the element here, or nil when it is not plain. The
    // element's first letter says which few tags to try.
    id value(int depth) {
        if (++nodes_ > kPlainMaxNodes && !checked_) {
            stoppedAtLimit_ = true;
            return nil;
        }
        if (end_ - at_ < 2 || at_[0] != '<') return nil;
        switch (at_[1]) {
            case 's':
                if (eat("<string>")) return text("</string>", scratch_) ? string(scratch_) : nil;
                if (eat("<string/>")) return newString(std::string());
                break;
            case 'i':
                if (eat("<integer>")) return integer();
                break;
            case 't':
                if (eat("<true/>")) return objc_retain(ns::number(true));
                break;
            case 'f':
                if (eat("<false/>")) return objc_retain(ns::number(false));
                break;
            case 'd':
                if (eat("<dict>")) return depth > kPlainMaxDepth ? nil : dictionaryBody(depth);
                if (eat("<dict/>")) return newDictionary({});
                break;
            case 'a':
                if (eat("<array>")) return depth > kPlainMaxDepth ? nil : arrayBody(depth);
                if (eat("<array/>")) return newArray({});
                break;
        }
        return nil;  // reals, dates, data and whatever else: the general reader's
    }

    id dictionaryBody(int depth) {
        std::vector<std::pair<Strong<>, Strong<>>> entries;
        std::unordered_set<std::string_view> many;  // the keys' texts, once there are too many to scan
        std::string key;
        auto textOf = [](const Strong<>& name) -> std::string_view {
            return objc::storage<NSString>(name.get())->text;
        };
        for (;;) {
            spaces();
            if (eat("</dict>")) break;
            if (!eat("<key>") || !text("</key>", key)) return nil;
            // Which of two equal keys wins is libplist's to say.
            if (entries.size() < kPlainMaxKeys) {
                for (const auto& entry : entries)
                    if (textOf(entry.first) == key) return nil;
            } else if (!checked_) {
                stoppedAtLimit_ = true;
                return nil;
            } else {
                if (many.empty())
                    for (const auto& entry : entries) many.insert(textOf(entry.first));
                if (many.count(key)) return nil;
            }
            Strong<> name = Strong<>::adopt(string(key));
            if (!many.empty()) many.insert(textOf(name));
            spaces();
            const char* begin = at_;
            const std::size_t nodesBefore = nodes_;
            Strong<> object = Strong<>::adopt(value(depth + 1));
            if (!object) return nil;
            if (depth == 1 && layout_) {
                layout_->values.push_back({static_cast<std::size_t>(begin - start_),
                                           static_cast<std::size_t>(at_ - start_), nodes_ - nodesBefore});
            }
            entries.emplace_back(std::move(name), std::move(object));
        }
        return newDictionary(std::move(entries));
    }

    id arrayBody(int depth) {
        std::vector<Strong<>> items;
        for (;;) {
            spaces();
            if (eat("</array>")) break;
            Strong<> object = Strong<>::adopt(value(depth + 1));
            if (!object) return nil;
            items.push_back(std::move(object));
        }
        return newArray(std::move(items));
    }

    // +1: from the pool when there is one.
    id string(const std::string& text) { return pool_ ? pool_->take(text) : newString(text); }

    const char* start_;
    const char* at_;
    const char* end_;
    StringPool* pool_;
    PlainLayout* layout_;  // the root dictionary's values, when asked for
    bool checked_;
    bool stoppedAtLimit_ = false;
    std::size_t nodes_ = 0;
    std::string scratch_;
};

// How many bytes `a` and `b` share at their start, compared a word at a time.
std::size_t sharedStart(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a.data() + i, 8);
        std::memcpy(&y, b.data() + i, 8);
        if (x != y) break;
    }
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// How many bytes `a` and `b` share at their end, up to `limit`.
std::size_t sharedEnd(std::string_view a, std::string_view b, std::size_t limit) {
    std::size_t i = 0;
    const char* x = a.data() + a.size();
    const char* y = b.data() + b.size();
    for (; i + 8 <= limit; i += 8) {
        std::uint64_t u, v;
        std::memcpy(&u, x - i - 8, 8);
        std::memcpy(&v, y - i - 8, 8);
        if (u != v) break;
    }
    while (i < limit && x[-1 - static_cast<std::ptrdiff_t>(i)] == y[-1 - static_cast<std::ptrdiff_t>(i)]) ++i;
    return i;
}

// The plain form written, byte for byte as libplist writes it, for objects
// that have it: dictionaries with string keys, arrays, strings in printable
// ASCII, integers and booleans. Anything else is left to libplist.
class PlainWriter {
public:
    explicit PlainWriter(std::string& out) : out_(out) {}

    bool write(id object) {
        out_.reserve(1024);
        out_.assign(kDeclaration);
        out_ += '\n';
        out_ += kDoctype;
        out_ += "\n<plist version=\"1.0\">\n";
        if (!value(object, 0)) return false;
        out_ += "</plist>\n";
        return true;
    }

private:
    void indent(int depth) { out_.append(static_cast<std::size_t>(depth), '\t'); }

    // A collection's opening tag, or its empty element; true when that was all of it.
    bool open(int depth, const char* name, std::size_t count) {
        indent(depth);
        (out_ += '<') += name;
        out_ += count == 0 ? "/>\n" : ">\n";
        return count == 0;
    }
    void close(int depth, const char* name) {
        indent(depth);
        ((out_ += "</") += name) += ">\n";
    }

    // Runs of characters that stand as they are go out whole; only the three
    // named entities are spelled, and anything else is not this form.
    bool text(std::string_view open, const std::string& text, std::string_view close) {
        out_ += open;
        const char* p = text.data();
        const char* const end = p + text.size();
        while (p < end) {
            const char* run = p;
            while (p < end && kStandsAsItIs[static_cast<unsigned char>(*p)]) ++p;
            out_.append(run, static_cast<std::size_t>(p - run));
            if (p == end) break;
            switch (*p++) {
                case '&': out_ += "&amp;"; break;
                case '<': out_ += "&lt;"; break;
                case '>': out_ += "&gt;"; break;
                default: return false;
            }
        }
        out_ += close;
        return true;
    }
    // The characters written as they stand (DEL is libplist's to write).
    static constexpr std::array<bool, 256> kStandsAsItIs = plainCharacters(0x7F);

    bool value(id object, int depth) {
        if (++nodes_ > kPlainMaxNodes || depth >= kPlainMaxDepth) return false;
        switch (kindOf(object)) {
            case OwnClass::String:
                indent(depth);
                return text("<string>", objc::storage<NSString>(object)->text, "</string>\n");
            case OwnClass::Number: {
                const auto* n = objc::storage<NSNumber>(object);
                indent(depth);
                switch (n->kind) {
                    case NSNumber::Kind::Bool: out_ += n->boolean ? "<true/>\n" : "<false/>\n"; return true;
                    case NSNumber::Kind::Integer: {
                        char digits[24];
                        const auto spelled = std::to_chars(digits, digits + sizeof digits, n->integer);
                        out_ += "<integer>";
                        out_.append(digits, spelled.ptr);
                        out_ += "</integer>\n";
                        return true;
                    }
                    case NSNumber::Kind::Double: return false;
                }
                return false;
            }
            case OwnClass::Array: {
                const auto& items = objc::storage<NSArray>(object)->items;
                if (open(depth, "array", items.size())) return true;
                for (const auto& item : items)
                    if (!value(item.get(), depth + 1)) return false;
                close(depth, "array");
                return true;
            }
            case OwnClass::Dictionary: {
                const auto& entries = objc::storage<NSDictionary>(object)->entries;
                if (open(depth, "dict", entries.size())) return true;
                for (const auto& [key, item] : entries) {
                    if (!isStringObject(key)) return false;
                    indent(depth + 1);
                    if (!text("<key>", objc::storage<NSString>(key)->text, "</key>\n") || !value(item.get(), depth + 1))
                        return false;
                }
                close(depth, "dict");
                return true;
            }
            case OwnClass::Other: return false;  // dates, data and whatever else
        }
        return false;
    }

    std::string& out_;
    std::size_t nodes_ = 0;
};

// Bytes the plain reader may take at all: a file of an allowed size that starts with markup.
bool mayBePlain(std::string_view bytes) {
    return bytes.size() <= domainfile::kMaxFileBytes && !bytes.empty() && bytes.front() == '<';
}

}  // namespace

bool writePlainPropertyList(id object, std::string& out) {
    std::string bytes;
    if (!PlainWriter(bytes).write(object)) return false;
    out = std::move(bytes);
    return true;
}

id newPlainPropertyList(std::string_view bytes, StringPool* pool, PlainLayout* layout, bool* stoppedAtLimit) {
    if (layout) *layout = {};
    if (stoppedAtLimit) *stoppedAtLimit = false;
    if (!mayBePlain(bytes)) return nil;
    PlainReader reader(bytes, pool, layout);
    id root = reader.read();
    if (layout && (!root || !isDictionary(root))) *layout = {};  // laid out only when it holds
    if (!root && stoppedAtLimit) *stoppedAtLimit = reader.stoppedAtLimit();
    return root;
}

id newCheckedPlainPropertyList(std::string_view bytes, StringPool* pool) {
    if (!mayBePlain(bytes)) return nil;
    return PlainReader(bytes, pool, nullptr, /*checked=*/true).read();
}

// The reader takes the bytes around a value of the root dictionary the same
// way whatever the value holds: what follows the value is read from the same
// place as before, and the elements counted only add up. So when the bytes
// outside one value's element are those read before, the plain reader makes
// of the new bytes exactly what it made before with that one value read
// anew, provided the new element is one plain value and the count stays
// inside its limit.
id rereadPlainPropertyList(std::string_view before, id root, PlainLayout& layout, std::string_view bytes,
                           StringPool* pool) {
    if (!root || !isDictionary(root) || bytes.size() > domainfile::kMaxFileBytes || layout.nodes == 0) return nil;
    const auto& entries = objc::storage<NSDictionary>(root)->entries;
    if (entries.size() != layout.values.size()) return nil;
    const std::size_t start = sharedStart(before, bytes);
    if (start == before.size() && start == bytes.size()) return objc_retain(root);
    const std::size_t end = before.size() - sharedEnd(before, bytes, std::min(before.size(), bytes.size()) - start);
    // The one value whose element holds every byte that changed.
    std::size_t changed = 0;
    while (changed < layout.values.size() && layout.values[changed].end < end) ++changed;
    if (changed == layout.values.size() || layout.values[changed].begin > start) return nil;
    // Where a place after the change is now (in unsigned arithmetic, which
    // gives the right place when the file shrank too).
    auto moved = [&](std::size_t at) { return at + bytes.size() - before.size(); };
    PlainLayout::Value& value = layout.values[changed];
    const std::size_t others = layout.nodes - value.nodes;  // the elements outside the value
    PlainReader reader(bytes.substr(value.begin, moved(value.end) - value.begin), pool);
    Strong<> fresh = Strong<>::adopt(reader.readValueOfRoot(others));
    if (!fresh) return nil;
    std::vector<std::pair<Strong<>, Strong<>>> updated = entries;
    updated[changed].second = std::move(fresh);
    value.end = moved(value.end);
    value.nodes = reader.nodes() - others;
    layout.nodes = reader.nodes();
    for (std::size_t i = changed + 1; i < layout.values.size(); ++i) {
        layout.values[i].begin = moved(layout.values[i].begin);
        layout.values[i].end = moved(layout.values[i].end);
    }
    return newDictionary(std::move(updated));
}

id StringPool::take(const std::string& text) {
    auto found = strings_.find(text);
    if (found != strings_.end()) return objc_retain(found->second.get());
    if (strings_.size() >= kMaxStrings) strings_.clear();
    id made = newString(text);
    strings_.emplace(text, objc::Strong<>(made));
    return made;
}

}  // namespace ns::detail
