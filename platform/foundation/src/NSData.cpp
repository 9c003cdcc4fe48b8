// NSData: immutable bytes, as property lists hold them. Equal bytes are equal
// data; the description is the one iOS gives since iOS 13,
// "{length = 4, bytes = 0x0a1b2c3d}", shortened in the middle past 24 bytes.
#include <functional>

#include "Foundation/Foundation.h"
#include "Internal.h"

namespace {

using namespace ns::detail;

// Keeps a private copy of a byte string in each object and answers length, equality, hash and
// description from it. The Objective-C class methods and the C++ function ns::data both create
// objects through newData, which needs the class that registerData stores in classes().
NSData* storageOf(id o) { return objc::storage<NSData>(o); }

// Returns an owned object, which the callers here autorelease. The bytes are copied, so the source
// buffer may change or go away afterwards.
id newData(std::string_view bytes) {
    id object = class_createInstance(classes().NSData, 0);
    storageOf(object)->bytes.assign(bytes.data(), bytes.size());
    return object;
}

id dataClass(Class, SEL) { return objc_autorelease(newData({})); }
id dataWithBytesLength(Class, SEL, const void* bytes, NSUInteger length) {
    // NULL is accepted with length 0 and gives empty data.
    if (!bytes && length) throw objc::Exception("NSInvalidArgumentException", "+[NSData dataWithBytes:length:]: NULL bytes");
    return objc_autorelease(newData(std::string_view(static_cast<const char*>(bytes), bytes ? length : 0)));
}

// The pointer leads into the object's own storage, so it is good only while the data object lives.
const void* bytes(id self, SEL) { return storageOf(self)->bytes.data(); }
NSUInteger length(id self, SEL) { return storageOf(self)->bytes.size(); }

// Also registered as isEqual:, so other may be nil or of another class; isData is asked before its
// storage is read.
bool isEqualToData(id self, SEL, id other) {
    return other == self || (ns::isData(other) && storageOf(other)->bytes == storageOf(self)->bytes);
}
unsigned long hash(id self, SEL) { return std::hash<std::string>{}(storageOf(self)->bytes); }

// Covers from up to but not including to, with a space after every four bytes counted from the
// start of the range: five bytes give "0a1b2c3d 4e".
std::string hexOf(std::string_view bytes, std::size_t from, std::size_t to) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        if (i > from && (i - from) % 4 == 0) out += ' ';
        // A plain char may be signed; without the cast 0xff could be negative and index outside
        // the digits.
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

id description(id self, SEL) {
    const std::string& b = storageOf(self)->bytes;
    std::string text = "{length = " + std::to_string(b.size()) + ", bytes = 0x";
    // With 24 bytes all are shown. With 25, bytes 0 to 15 and 17 to 24 are shown and only byte 16
    // is left out.
    if (b.size() <= 24) text += hexOf(b, 0, b.size());
    else text += hexOf(b, 0, 16) + " ... " + hexOf(b, b.size() - 8, b.size());
    return ns::string(text + "}");
}

}  // namespace

namespace ns {

namespace detail {

void registerData() {
    classes().NSData = objc::ClassBuilder<NSData>("NSData", "NSObject")
                           .classMethod("data", ::dataClass)
                           .classMethod("dataWithBytes:length:", ::dataWithBytesLength)
                           .method("bytes", ::bytes)
                           .method("length", ::length)
                           .method("isEqualToData:", ::isEqualToData)
                           .method("isEqual:", ::isEqualToData)
                           .method("hash", ::hash)
                           .method("description", ::description)
                           .method("copyWithZone:", ns::detail::copyOfImmutable)
                           .registerClass();
}

}  // namespace detail

id data(std::string_view bytes) { return objc_autorelease(newData(bytes)); }
bool isData(id object) { return detail::isKind(object, detail::classes().NSData); }
// The view borrows the object's bytes and must not outlive it. An object that is not data gives an
// empty view, just as empty data does.
std::string_view dataBytes(id data) { return isData(data) ? std::string_view(storageOf(data)->bytes) : std::string_view(); }

}  // namespace ns
