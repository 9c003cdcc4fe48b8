// Declared properties and instance variables.
#include <cstdlib>
#include <cstring>

#include "runtime_fixture.h"

namespace {

using rt::uniqueName;

class Properties : public rt::RuntimeTest {};

TEST_F(Properties, AttributesComeBackAsTheirListJoined) {
    Class cls = objc::ClassBuilder<NSObject>(uniqueName("Nav").c_str(), "NSObject").registerClass();
    // Each entry is joined as name plus value, with commas between them. An empty value leaves the
    // bare letter, so the last two become "&" and "N".
    objc_property_attribute_t list[] = {{"T", "@\"UIPanGestureRecognizer\""}, {"&", ""}, {"N", ""}};
    EXPECT_TRUE(class_addProperty(cls, "wendlow_dismissPanGestureRecognizer", list, 3));
    objc_property_t p = class_getProperty(cls, "wendlow_dismissPanGestureRecognizer");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(property_getName(p), "wendlow_dismissPanGestureRecognizer");
    EXPECT_STREQ(property_getAttributes(p), "T@\"UIPanGestureRecognizer\",&,N");

    // An attribute that is present without a value gives an empty string, while an absent one
    // gives null; callers have to tell the two apart.
    struct Case {
        const char* attribute;
        const char* value;  // null: absent
    } cases[] = {{"T", "@\"UIPanGestureRecognizer\""}, {"&", ""}, {"N", ""}, {"C", nullptr}};
    for (const auto& c : cases) {
        // The value is a copy that the caller frees. For the absent attribute it is null, which
        // free accepts.
        char* value = property_copyAttributeValue(p, c.attribute);
        if (c.value) {
            ASSERT_NE(value, nullptr) << c.attribute;
            EXPECT_STREQ(value, c.value);
        } else {
            EXPECT_EQ(value, nullptr) << c.attribute;
        }
        std::free(value);
    }
    // Only one attribute is passed this time. Had the call replaced the property, the string below
    // would have shrunk to the T part.
    EXPECT_FALSE(class_addProperty(cls, "wendlow_dismissPanGestureRecognizer", list, 1)) << "declared once";
    EXPECT_STREQ(property_getAttributes(p), "T@\"UIPanGestureRecognizer\",&,N");
    EXPECT_EQ(class_getProperty(cls, "missing"), nullptr);
    EXPECT_EQ(property_getAttributes(nullptr), nullptr);
}

TEST_F(Properties, NamesAndAttributesInScratchBuffersAreCopied) {
    Class cls = objc::ClassBuilder<NSObject>(uniqueName("Scratch").c_str(), "NSObject").registerClass();
    char name[32], type[64], strong[4], nonatomic[4];
    std::strcpy(name, "wendlow_poppedViewController");
    std::strcpy(type, "@\"UIViewController\"");
    std::strcpy(strong, "&");
    std::strcpy(nonatomic, "N");
    objc_property_attribute_t list[] = {{"T", type}, {strong, ""}, {nonatomic, ""}};
    ASSERT_TRUE(class_addProperty(cls, name, list, 3));
    // strlen stops short of the terminator, so each buffer stays a valid string, now made of '#'
    // only. A pointer kept by the runtime would show up as a wrong name or attribute and not as a
    // stray read.
    for (char* buffer : {name, type, strong, nonatomic}) std::memset(buffer, '#', std::strlen(buffer));
    // The array is changed as well, since copying the strings but keeping the caller's list would
    // also go wrong.
    list[0] = {"X", "garbage"};

    objc_property_t p = class_getProperty(cls, "wendlow_poppedViewController");
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(property_getName(p), "wendlow_poppedViewController");
    EXPECT_STREQ(property_getAttributes(p), "T@\"UIViewController\",&,N");
}

TEST_F(Properties, ListedPerClassAndFoundThroughSuperclasses) {
    Class base = objc::ClassBuilder<NSObject>(uniqueName("PBase").c_str(), "NSObject")
                     .property("frame", "T{CGRect={CGPoint=dd}{CGSize=dd}},N")
                     .property("hidden", "TB,N,GisHidden")
                     .property("table", "T@\"NSDictionary<NSString*,id>\",C,N")
                     .registerClass();
    Class derived = objc::ClassBuilder<NSObject>(uniqueName("PDerived").c_str(), base).registerClass();
    EXPECT_STREQ(property_getAttributes(class_getProperty(derived, "frame")), "T{CGRect={CGPoint=dd}{CGSize=dd}},N");
    // The value is whatever follows the letter, so "GisHidden" yields "isHidden".
    char* getter = property_copyAttributeValue(class_getProperty(base, "hidden"), "G");
    EXPECT_STREQ(getter, "isHidden");
    std::free(getter);
    // Splitting at every comma would cut this value down to @"NSDictionary<NSString*, so the split
    // has to respect the quotes.
    char* type = property_copyAttributeValue(class_getProperty(base, "table"), "T");
    EXPECT_STREQ(type, "@\"NSDictionary<NSString*,id>\"") << "a comma inside the type does not split it";
    std::free(type);

    // class_getProperty climbs to superclasses, as "frame" showed, but the copied list holds only
    // a class's own properties. Derived therefore gets null, with the 7 overwritten by 0.
    unsigned count = 7;
    EXPECT_EQ(class_copyPropertyList(derived, &count), nullptr);
    EXPECT_EQ(count, 0u);
    objc_property_t* list = class_copyPropertyList(base, &count);
    ASSERT_EQ(count, 3u);
    EXPECT_STREQ(property_getName(list[0]), "frame");
    EXPECT_STREQ(property_getName(list[1]), "hidden");
    // The three entries are followed by a null, and the caller frees the array.
    EXPECT_EQ(list[3], nullptr);
    std::free(list);
}

// The members cover a plain object pointer, a scalar, and a strong reference that does its own
// retaining.
struct Declared : NSObject {
    id specifiers = nil;
    double ratio = 0;
    objc::Strong<> owned;
};

TEST_F(Properties, IvarsAddedAtRunTimeAndDeclaredOverStorage) {
    objc::ClassBuilder<Declared> builder(uniqueName("Ivars").c_str(), "NSObject");
    // declareIvar gives a runtime name to a member that already exists in the C++ storage, while
    // class_addIvar below reserves new space. Both go before registerClass, after which the layout
    // is fixed.
    objc::declareIvar(builder.get(), "_specifiers", &Declared::specifiers);
    objc::declareIvar(builder.get(), "_ratio", &Declared::ratio);
    objc::declareIvar(builder.get(), "_owned", &Declared::owned);
    // The alignment is passed as a power of two: 3 means 1 << 3 = 8 bytes, and the 0 for "_flag"
    // means 1 byte.
    EXPECT_TRUE(class_addIvar(builder.get(), "_extra", sizeof(id), 3, "@"));
    EXPECT_TRUE(class_addIvar(builder.get(), "_flag", 1, 0, "c"));
    EXPECT_FALSE(class_addIvar(builder.get(), "_extra", sizeof(id), 3, "@")) << "one ivar per name";
    Class cls = builder.registerClass();
    EXPECT_FALSE(class_addIvar(cls, "_late", sizeof(id), 3, "@")) << "registered classes have a fixed layout";

    Ivar extra = class_getInstanceVariable(cls, "_extra");
    ASSERT_NE(extra, nullptr);
    EXPECT_GE(ivar_getOffset(extra), static_cast<std::ptrdiff_t>(sizeof(Declared))) << "after the C++ storage";
    EXPECT_EQ(ivar_getOffset(extra) % alignof(id), 0);
    // This is a lower bound, the storage plus one pointer and one byte, because alignment may add
    // padding.
    EXPECT_GE(class_getInstanceSize(cls), sizeof(Declared) + sizeof(id) + 1);
    EXPECT_STREQ(ivar_getTypeEncoding(extra), "@");

    objc::Strong<> object = objc::adopt(class_createInstance(cls, 0));
    objc::Strong<> other = objc::adopt(objc::make("NSObject"));
    EXPECT_EQ(object_getIvar(object, extra), nil) << "starts zeroed";
    // The ivar only borrows the object, which is kept alive by the local strong reference; its
    // retain count stays at 1.
    object_setIvar(object, extra, other);
    EXPECT_EQ(object_getIvar(object, extra), other.get());
    EXPECT_EQ(objc_retainCount(other), 1u) << "object_setIvar does not retain";

    Ivar declared = class_getInstanceVariable(cls, "_specifiers");
    // A write through the ivar must appear in the C++ member, and the later write to ratio must
    // not disturb it, which shows that the declared offsets match the struct.
    object_setIvar(object, declared, other);
    EXPECT_EQ(objc::storage<Declared>(object)->specifiers, other.get());
    objc::storage<Declared>(object)->ratio = 0.5;
    EXPECT_EQ(objc::storage<Declared>(object)->specifiers, other.get());
    EXPECT_STREQ(ivar_getTypeEncoding(class_getInstanceVariable(cls, "_ratio")), "d");
    Ivar owned = class_getInstanceVariable(cls, "_owned");
    EXPECT_STREQ(ivar_getTypeEncoding(owned), "@");
    // Unlike object_setIvar, assigning to the strong member takes a reference. Reading the ivar
    // gives the same pointer, so the runtime can treat the wrapper as a plain object slot. Setting
    // it to null afterwards gives the reference back.
    objc::storage<Declared>(object)->owned = other;
    EXPECT_EQ(object_getIvar(object, owned), other.get());
    objc::storage<Declared>(object)->owned = nullptr;

    Class sub = objc::ClassBuilder<Declared>(uniqueName("IvarsSub").c_str(), cls).registerClass();
    EXPECT_EQ(class_getInstanceVariable(sub, "_extra"), extra) << "found through the superclass";
    unsigned count = 0;
    Ivar* list = class_copyIvarList(cls, &count);
    // Three declared and two added ivars make five. The refused second "_extra" and the refused
    // "_late" leave no trace.
    EXPECT_EQ(count, 5u);
    std::free(list);
}

}  // namespace
