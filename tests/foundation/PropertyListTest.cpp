/*
 * Checks how property lists are read and written, first through dictionary messages on files in
 * the device folder, then through the ns functions on bytes in memory. The later tests hold each
 * shortcut against a slower way to the same result: the plain reader against the general one,
 * reading through versions against a whole reading, and the file writer against the XML writer.
 * Readings are mostly compared by the bytes they write, since isEqual: does not see the order of
 * keys. Tests that write a file must create its folder first, because a write does not.
 */
#include <sys/stat.h>
#include <unistd.h>


#include <cstring>

#include "FoundationTest.h"
#include "HostilePlists.h"
#include "domainfile/PropertyListCheck.h"

using objc::send;
namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefs = "/var/jb/var/mobile/Library/Preferences/com.mavrello.wendlow.plist";

// Gives nil for a file that is missing, unreadable or whose root is not a dictionary; the test of
// bad lists relies on this.
id dictionaryAt(const char* path) {
    return send<id>(objc::cls("NSDictionary"), "dictionaryWithContentsOfFile:", str(path));
}
// Returns false when the contents cannot be stored or the folder is missing; the caller has to
// look at the result.
bool writeAt(id dictionary, const char* path) {
    return send<bool>(dictionary, "writeToFile:atomically:", str(path), true);
}

// A directory is listed in no fixed order, so the names are sorted before they are compared.
// Temporary files would be listed too, which is how tests notice one left behind.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Builds a new dictionary on each call, so a test can compare what it read with a second, separate
// sample. The accented letter and the markup in "nested" make the XML form deal with UTF-8 and
// escaping.
id sampleSettings() {
    id d = ns::dictionary();
    ns::set(d, "enabled", ns::number(true));
    ns::set(d, "hapticFeedbackStrength", ns::number(std::int64_t{2}));
    ns::set(d, "offset", ns::number(std::int64_t{-5}));
    ns::set(d, "ratio", ns::number(0.75));
    ns::set(d, "blacklistedApps", ns::array({str("com.spotify.client"), str("ph.telegra.Telegraph")}));
    id nested = ns::dictionary();
    ns::set(nested, "name", str("caf\xC3\xA9 <&>"));
    ns::set(d, "nested", nested);
    return d;
}

// Two readings compared by what they write: the same kinds, order and text.
::testing::AssertionResult writeAlike(id a, id b) {
    std::string fromA, fromB;
    // A list that cannot be written fails the comparison, so two unwritable ones do not pass as
    // alike on the strength of two empty results.
    if (!ns::propertyListToFileBytes(a, fromA) || !ns::propertyListToFileBytes(b, fromB))
        return ::testing::AssertionFailure() << "not writable";
    if (fromA != fromB) return ::testing::AssertionFailure() << fromA << "\n---\n" << fromB;
    return ::testing::AssertionSuccess();
}

std::string xmlOf(id object) { return plistBytes(object, false); }
std::string binaryOf(id object) { return plistBytes(object, true); }

// The leak check goes around the write and the read together, so objects made on the way through
// the file count as well.
TEST_F(FoundationTest, PropertyListsRoundTripThroughXmlKeepingKindsAndOrder) {
    expectNoLeaks([&] {
        id written = sampleSettings();
        EXPECT_FALSE(writeAt(written, kPrefs));  // the folder does not exist yet
        fs::create_directories(device.host(kPrefs).parent_path());
        ASSERT_TRUE(writeAt(written, kPrefs));
        // rfind with position 0 can match at the start and nowhere else, so this asks whether the
        // file begins with the XML declaration.
        EXPECT_EQ(device.read(kPrefs).rfind("<?xml", 0), 0u);

        id read = dictionaryAt(kPrefs);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(send<bool>(read, "isEqual:", written));
        EXPECT_EQ(ns::describe(read), ns::describe(written));  // same keys in the same order
        // This compares pointers: the value read must be the very object that ns::number(true)
        // hands out, which is stricter than isEqual:.
        EXPECT_EQ(ns::get(read, "enabled"), ns::number(true));  // booleans stay booleans
        // The kind is checked apart from the value, since a real number -5.0 could pass for the
        // integer -5 further down.
        EXPECT_EQ(objc::storage<NSNumber>(ns::get(read, "offset"))->kind, NSNumber::Kind::Integer);
        EXPECT_EQ(ns::integerValue(ns::get(read, "offset")), -5);
        EXPECT_EQ(ns::text(ns::get(ns::get(read, "nested"), "name")), "caf\xC3\xA9 <&>");
        // The finished file must be alone in its folder, so the atomic write has cleaned up
        // whatever it used on the way.
        EXPECT_EQ(namesIn(device.host(kPrefs).parent_path()), std::vector<std::string>{"com.mavrello.wendlow.plist"});
    });
}

TEST_F(FoundationTest, BinaryPropertyListsAreRead) {
    device.write("/Applications/Maps.app/Info.plist", binaryOf(sampleSettings()));
    id read = dictionaryAt("/Applications/Maps.app/Info.plist");
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(send<bool>(read, "isEqual:", sampleSettings()));
    // Asking the mutable class must give a dictionary that takes new keys. The sample has 6 keys,
    // so this one ends with 7 while the separate reading above stays at 6.
    id mutableRead = send<id>(objc::cls("NSMutableDictionary"), "dictionaryWithContentsOfFile:",
                              str("/Applications/Maps.app/Info.plist"));
    send(mutableRead, "setObject:forKey:", str("added"), str("key"));
    EXPECT_EQ(ns::count(mutableRead), ns::count(read) + 1);
}

TEST_F(FoundationTest, BadPropertyListsReadAsNilWithoutTouchingTheFile) {
    std::string xml = xmlOf(sampleSettings());
    // Both forms are cut in half in the cases below: the XML then lacks its closing tags, and the
    // binary form lacks its trailer, which sits at the end of the file.
    std::string binary = binaryOf(sampleSettings());
    struct Case {
        const char* name;
        std::optional<std::string> contents;  // nothing: no file at all
    } cases[] = {
        {"empty", std::string()},
        {"truncated XML", xml.substr(0, xml.size() / 2)},
        {"truncated binary", binary.substr(0, binary.size() / 2)},
        {"garbage", std::string("\x01\x02 this is not a plist \xff", 24)},
        {"root is an array", xmlOf(ns::array({str("a")}))},
        {"root is a string", xmlOf(str("just text"))},
        {"missing", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        objc::AutoreleasePool pool;
        const char* path = "/var/mobile/Library/Preferences/bad.plist";
        // All cases share one path, so the file of the case before has to go; otherwise the
        // "missing" case would find it.
        fs::remove(device.host(path));
        struct stat before {};
        if (c.contents) {
            device.write(path, *c.contents);
            ::stat(device.host(path).c_str(), &before);
        }
        // Taken before the readings, so that a line logged by an earlier case cannot satisfy the
        // check below.
        std::size_t logLines = ns::readSystemLog().size();
        // Counted inside the outer pool but before the inner one opens. Whatever the two readings
        // autorelease is gone when the inner pool ends, and the count must then be back at this
        // number.
        std::int64_t live = objc_liveObjectCount();
        {
            objc::AutoreleasePool inner;
            EXPECT_EQ(dictionaryAt(path), nullptr);
            // An initializer that returns nil has to release the object that alloc made, since the
            // caller no longer holds it. Without that release the live count below would be one
            // too high.
            id refused = send<id>(send<id>(objc::cls("NSMutableDictionary"), "alloc"), "initWithContentsOfFile:", str(path));
            EXPECT_EQ(refused, nullptr);
        }
        EXPECT_EQ(objc_liveObjectCount(), live);  // nothing kept, the refused alloc released
        auto log = ns::readSystemLog();
        ASSERT_GT(log.size(), logLines);
        EXPECT_NE(log.back().find("bad.plist"), std::string::npos) << log.back();
        if (c.contents) {
            // A file put in place of the old one would show in the inode, and one rewritten where
            // it stands in the time of change, even with equal contents.
            struct stat after {};
            ::stat(device.host(path).c_str(), &after);
            EXPECT_EQ(device.read(path), *c.contents);
            EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
            EXPECT_EQ(after.st_ino, before.st_ino);
        } else {
            EXPECT_FALSE(fs::exists(device.host(path)));
        }
    }
    std::string error;
    // The last case above was the missing file, so nothing is at this path now. Reading it
    // directly must return nil and also explain why.
    EXPECT_EQ(ns::readPropertyList("/var/mobile/Library/Preferences/bad.plist", &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(FoundationTest, FailedWritesLeaveTheOldFileAndNoTemporaryFiles) {
    const char* path = "/var/mobile/Library/Preferences/kept.plist";
    fs::path folder = device.host(path).parent_path();
    device.write(path, xmlOf(sampleSettings()));
    std::string original = device.read(path);

    // Three dictionaries that no property list can hold: one with a plain object as a value, one
    // with a number as a key, and one that leads back into itself.
    id withObject = ns::dictionary();
    ns::set(withObject, "view", objc_autorelease(send<id>(objc::cls("NSObject"), "new")));
    id numberKey = ns::dictionary();
    send(numberKey, "setObject:forKey:", str("v"), ns::number(1));
    id selfHolding = ns::mutableArray();
    // The array is its own first element. A writer that follows it without a limit would not come
    // to an end, so refusing it also shows that the walk is bounded.
    send(selfHolding, "addObject:", selfHolding);
    id cyclic = ns::dictionary();
    ns::set(cyclic, "loop", selfHolding);

    for (id bad : {withObject, numberKey, cyclic}) {
        EXPECT_FALSE(writeAt(bad, path));
        EXPECT_EQ(device.read(path), original);
    }
    // While the array holds itself its count of owners cannot reach zero, so it would outlive the
    // test.
    send(selfHolding, "removeAllObjects");  // break the cycle

    if (::geteuid() != 0) {  // a folder without write permission stops everyone but root
        // Replacing a file needs write permission on its folder, not on the file. With the folder
        // closed, neither a temporary file nor a rename is possible.
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(writeAt(sampleSettings(), path));
        // The permission has to come back before the checks that follow, because the last write of
        // this test goes to the same folder.
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(device.read(path), original);
    }
    EXPECT_FALSE(writeAt(sampleSettings(), "/var/mobile/Library/Missing/kept.plist"));
    EXPECT_FALSE(fs::exists(device.host("/var/mobile/Library/Missing")));

    id replacement = ns::dictionary();
    ns::set(replacement, "only", ns::number(true));
    // The same path must still take a good write after all the refused ones. The folder listing
    // below then covers temporary files from the failures and from this success alike.
    EXPECT_TRUE(writeAt(replacement, path));
    EXPECT_TRUE(send<bool>(dictionaryAt(path), "isEqual:", replacement));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"kept.plist"});
}

// Gives the bit pattern of the value through the pointer. Comparing patterns tells 0.0 from -0.0,
// which == treats as equal; memcpy is the defined way to reach the bits.
double bitsOf(double value, std::uint64_t* bits) {
    std::memcpy(bits, &value, sizeof *bits);
    return value;
}

// A dictionary's own file holds its dates as the phone's XML does, to the
// whole second below them; the file is XML while XML can carry the date, and
// binary otherwise (years outside 1900-9999). Data keeps every byte.
TEST_F(FoundationTest, DatesComeBackToTheWholeSecondAndDataWholeThroughAWriteAndARead) {
    struct Case {
        const char* name;
        // Seconds from the reference date, the start of 2001 in UTC; dates before it are negative.
        double date;
        double readBack;
        bool xml;  // the file stays XML
    };
    // Rounding goes down, not towards zero: -4.75 comes back as -5.0, where cutting off the
    // fraction would give -4.0. In the same way 788918400.1 becomes 788918400.0. Negative zero has
    // to come back as plain zero, which the comparison by bits enforces.
    const Case cases[] = {
        {"the reference date", 0.0, 0.0, true},
        {"whole seconds before 1970", -1000000000.0, -1000000000.0, true},
        {"past 2069 (beyond 32-bit seconds)", 6292900800.0, 6292900800.0, true},
        {"a negative fraction", -4.75, -5.0, true},
        {"below a microsecond", 1e-9, 0.0, true},
        {"a fraction that no decimal holds", 788918400.1, 788918400.0, true},
        {"the year 1", -63113904000.0, -63113904000.0, false},
        {"negative zero", -0.0, 0.0, true},
    };
    fs::create_directories(device.host(kPrefs).parent_path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT inside this lambda leaves the lambda only, so a case that fails does not keep
        // the next ones from running.
        expectNoLeaks([&] {
            id written = ns::dictionary();
            ns::set(written, "when", ns::date(c.date));
            // The date appears again inside an array, so nested values take the same path as those
            // at the top. The data starts with a zero byte, and its length is given because a C
            // string would end there.
            ns::set(written, "nested", ns::array({ns::date(c.date), ns::data(std::string("\0\x01\xfe", 3))}));
            ns::set(written, "blob", ns::data(std::string(1000, '\0')));
            ASSERT_TRUE(writeAt(written, kPrefs));
            // The comparison with c.xml works both ways: a date XML can carry must not push the
            // file into binary, and the year 1 must.
            EXPECT_EQ(device.read(kPrefs).rfind("<?xml", 0) == 0, c.xml);
            id read = dictionaryAt(kPrefs);
            ASSERT_NE(read, nullptr);
            for (id date : {ns::get(read, "when"), ns::at(ns::get(read, "nested"), 0)}) {
                std::uint64_t want = 0, got = 0;
                bitsOf(c.readBack, &want);
                bitsOf(ns::timeIntervalSinceReferenceDate(date), &got);
                EXPECT_EQ(got, want);
            }
            EXPECT_EQ(ns::dataBytes(ns::at(ns::get(read, "nested"), 1)), std::string_view("\0\x01\xfe", 3));
            EXPECT_EQ(ns::dataBytes(ns::get(read, "blob")), std::string(1000, '\0'));
        });
    }
}

TEST_F(FoundationTest, DatesAndDataAnswerTheirMessages) {
    id past = send<id>(objc::cls("NSDate"), "dateWithTimeIntervalSinceReferenceDate:", 788918400.5);
    id same = ns::date(788918400.5);
    // 978307200 is the number of seconds from the start of 1970 to the start of 2001, the distance
    // between the two epochs.
    EXPECT_EQ(send<double>(past, "timeIntervalSince1970"), 788918400.5 + 978307200.0);
    EXPECT_TRUE(send<bool>(past, "isEqualToDate:", same));
    // Doubles of this size lie 2^-23 seconds apart, about 1.2e-7, so the added 1e-7 rounds to the
    // very next double. Equality must therefore be exact, without a tolerance.
    EXPECT_FALSE(send<bool>(past, "isEqual:", ns::date(788918400.5000001)));
    EXPECT_FALSE(send<bool>(past, "isEqual:", ns::number(788918400.5)));
    EXPECT_EQ(send<unsigned long>(past, "hash"), send<unsigned long>(same, "hash"));
    // 0.0 and -0.0 are equal as numbers, and equal objects must have equal hashes, although their
    // bits differ.
    EXPECT_EQ(send<unsigned long>(ns::date(0.0), "hash"), send<unsigned long>(ns::date(-0.0), "hash"));
    EXPECT_EQ(ns::describe(past), "2026-01-01 00:00:00 +0000");
    // The description rounds down as the file form does: -4.75 seconds is shown as 23:59:55, while
    // cutting the fraction off would show 23:59:56.
    EXPECT_EQ(ns::describe(ns::date(-4.75)), "2000-12-31 23:59:55 +0000");
    id now = send<id>(objc::cls("NSDate"), "date");
    // Needs a clock that stands later than the first second of 2026, the date held in past.
    EXPECT_EQ(send<NSComparisonResult>(past, "compare:", now), NSOrderedAscending);
    EXPECT_EQ(send<NSComparisonResult>(now, "compare:", past), NSOrderedDescending);
    EXPECT_EQ(send<NSComparisonResult>(past, "compare:", same), NSOrderedSame);
    // The cast makes the argument an id, so the message gets a real nil object; compare: has no
    // order to give for it and raises.
    EXPECT_THROW(send<NSComparisonResult>(past, "compare:", static_cast<id>(nullptr)), objc::Exception);

    // The third byte is zero, so a conversion that stopped at the end of a C string would lose the
    // last two.
    const char bytes[] = {'\x0a', '\x1b', '\0', '\xff'};
    id data = send<id>(objc::cls("NSData"), "dataWithBytes:length:", static_cast<const void*>(bytes), NSUInteger{4});
    EXPECT_EQ(send<NSUInteger>(data, "length"), 4u);
    EXPECT_EQ(std::memcmp(send<const void*>(data, "bytes"), bytes, 4), 0);
    EXPECT_TRUE(send<bool>(data, "isEqualToData:", ns::data(std::string(bytes, 4))));
    EXPECT_FALSE(send<bool>(data, "isEqual:", ns::data(std::string(bytes, 3))));
    EXPECT_EQ(send<unsigned long>(data, "hash"), send<unsigned long>(ns::data(std::string(bytes, 4)), "hash"));
    EXPECT_EQ(ns::describe(data), "{length = 4, bytes = 0x0a1b00ff}");
    // Thirty bytes are enough to shorten the description: it shows the first 16, 0x00 to 0x0f, and
    // the last 8, 0x16 to 0x1d, and leaves out the 6 between them.
    std::string counting;
    for (int i = 0; i < 30; ++i) counting += static_cast<char>(i);
    EXPECT_EQ(ns::describe(ns::data(counting)),
              "{length = 30, bytes = 0x00010203 04050607 08090a0b 0c0d0e0f ... 16171819 1a1b1c1d}");
    EXPECT_EQ(send<id>(data, "copy"), data);  // immutable: a copy is the same object
    // copy returns a reference that the caller owns, even when it is the same object, so it has to
    // be given back here.
    objc_release(data);
}

// A list the check accepts is read whole: nested to the limit, with an empty
// collection or a leaf innermost, in both forms, nothing is cut off.
TEST_F(FoundationTest, ListsNestedToTheLimitAreReadWhole) {
    struct Case {
        const char* name;
        std::string bytes;
    };
    const int limit = domainfile::kMaxDepth;
    // Wraps the inner element in exactly limit arrays, each the single element of the one around
    // it.
    auto xml = [&](const std::string& inner) {
        std::string out = "<plist version=\"1.0\">";
        for (int i = 0; i < limit; ++i) out += "<array>";
        out += inner;
        for (int i = 0; i < limit; ++i) out += "</array>";
        return out + "</plist>";
    };
    const Case cases[] = {
        {"XML, a leaf innermost", xml("<true/>")},
        {"XML, a leaf with text innermost", xml("<string>x</string>")},
        {"binary, an empty array innermost", testing_support::nestedArrays(static_cast<std::uint64_t>(limit))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        id object = ns::propertyListFromBytes(c.bytes, &error);
        ASSERT_NE(object, nullptr) << error;
        // Walks down through the first elements and counts the arrays. The walk ends at a leaf, or
        // with nullptr after an empty array, so a level cut off by the reader would make depth
        // smaller than limit.
        int depth = 0;
        while (ns::isArray(object)) {
            ++depth;
            object = ns::count(object) ? ns::at(object, 0) : nullptr;
        }
        EXPECT_EQ(depth, limit);
        // The XML cases begin with an angle bracket and have a leaf inside the innermost array.
        // The binary case ends in an empty array, where object is rightly null.
        if (c.bytes[0] == '<') {
            EXPECT_NE(object, nullptr);  // the leaf is there
        }
    }
}

// The one-pass reader of the plain form against the general reader: where it
// takes a file it must make exactly what the general reader makes (kinds,
// order, text), and everything else it must leave to the general reader.
TEST_F(FoundationTest, ThePlainReaderMakesWhatTheGeneralReaderMakesOrLeavesTheFileToIt) {
    const std::string prolog =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n";
    auto plist = [&](const std::string& body) { return prolog + body + "\n</plist>\n"; };
    auto dict = [&](const std::string& entries) { return plist("<dict>\n" + entries + "</dict>"); };
    // Holds only what the plain reader takes: booleans, integers, ASCII text and collections, some
    // of them empty. The largest number has 18 digits; the table below shows that one of 19 is
    // left to the general reader.
    id written = ns::dictionary();
    ns::set(written, "enabled", ns::number(true));
    ns::set(written, "off", ns::number(false));
    ns::set(written, "strength", ns::number(std::int64_t{2}));
    ns::set(written, "offset", ns::number(std::int64_t{-5}));
    ns::set(written, "big", ns::number(std::int64_t{123456789012345678}));
    ns::set(written, "apps", ns::array({str("com.example.notes"), str("a <b> & 'c' \"d\"")}));
    ns::set(written, "nested", ns::dictionary());
    ns::set(written, "none", ns::array({}));
    ns::set(written, "empty", str(""));
    std::string ours;
    ASSERT_TRUE(ns::propertyListToFileBytes(written, ours));

    // Past the values and keys the plain reader takes before the check, a
    // plain file is read in one pass once the check has passed it; equal keys,
    // and what the check refuses, stay libplist's and the check's to judge.
    auto wideDict = [](int count, const std::string& last) {
        std::string xml = "<dict>";
        for (int i = 0; i < count; ++i) xml += "<key>k" + std::to_string(i) + "</key><integer>" + std::to_string(i) + "</integer>";
        return xml + last + "</dict>";
    };
    // Makes an array of count strings. The array is a value too, so items(domainfile::kMaxNodes)
    // goes past the limit by one.
    auto items = [](std::size_t count) {
        std::string xml = "<plist version=\"1.0\"><array>";
        for (std::size_t i = 0; i < count; ++i) xml += "<string>s</string>";
        return xml + "</array></plist>";
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool plain;            // taken by the plain reader
        // A row that gives one flag uses it for both. The default reads plain, so this member has
        // to stay declared after it; rows with two flags are the ones where the check makes the
        // difference, or where both are spelled out as false.
        bool checked = plain;  // taken by it once the check has passed the bytes
    };
    const Case cases[] = {
        {"what this system writes", ours, true},
        {"no prolog, no spaces", "<plist version=\"1.0\"><dict><key>a</key><true/></dict></plist>", true},
        {"a bare plist element", "<plist><array><integer>0</integer><integer>-0</integer></array></plist>", true},
        {"spaces, tabs and line feeds inside text are kept",
         dict("<key> a\tb </key><string>\n  two  words \n</string>"), true},
        {"two equal keys", dict("<key>k</key><integer>1</integer><key>k</key><integer>2</integer>"), false},
        {"empty elements", plist("<array><string/><dict/><array/><string></string></array>"), true},
        {"a real", dict("<key>r</key><real>0.75</real>"), false},
        {"a date", dict("<key>d</key><date>2026-01-01T00:00:00Z</date>"), false},
        {"data", dict("<key>d</key><data>AAEC</data>"), false},
        {"carriage returns", "<plist version=\"1.0\">\r\n<dict>\r\n<key>a</key>\r\n<true/>\r\n</dict>\r\n</plist>", false},
        {"a carriage return inside text", dict("<key>a</key><string>x\r\ny</string>"), false},
        {"a comment", dict("<!-- note --><key>a</key><true/>"), false},
        {"a character reference", dict("<key>a</key><string>&#65;</string>"), false},
        {"text beyond ASCII", dict("<key>a</key><string>caf\xC3\xA9</string>"), false},
        {"a CDATA section", dict("<key>a</key><string><![CDATA[x]]></string>"), false},
        {"an internal subset", "<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>", false},
        {"an integer with a leading zero", dict("<key>a</key><integer>010</integer>"), false},
        {"an integer with a plus", dict("<key>a</key><integer>+5</integer>"), false},
        {"an integer in hex", dict("<key>a</key><integer>0x10</integer>"), false},
        {"an integer of 19 digits", dict("<key>a</key><integer>1234567890123456789</integer>"), false},
        {"an integer past 64 bits", dict("<key>a</key><integer>99999999999999999999999</integer>"), false},
        {"an integer with spaces", dict("<key>a</key><integer> 5 </integer>"), false},
        {"a boolean spelled open and closed", dict("<key>a</key><true></true>"), false},
        {"space before the declaration", " " + ours, false},
        {"a declaration spelled otherwise", "<?xml version='1.0'?><plist><true/></plist>", false},
        {"a doctype with a byte beyond ASCII", "<!DOCTYPE plist \xCA><plist><true/></plist>", false},
        {"attributes spelled otherwise", "<plist version==1.0\"><dict><key>a\"#5;b</key><true/></dict></plist>", false},
        {"an unknown element", dict("<key>a</key><uid>1</uid>"), false},
        {"a key without a value", dict("<key>a</key>"), false},
        {"something after the plist", ours + "<plist/>", false},
        {"an unterminated string", prolog + "<string>abc", false},
        {"binary", plistBytes(written, true), false},
        {"not a property list", "hello", false},
        {"a hundred keys", plist(wideDict(100, "")), false, true},
        {"a hundred keys in a dictionary inside", plist("<array>" + wideDict(100, "") + "</array>"), false, true},
        {"more values than the plain reader counts", items(5000), false, true},
        {"two equal keys among a hundred", plist(wideDict(100, "<key>k7</key><true/>")), false, false},
        {"values past the check's limit", items(domainfile::kMaxNodes), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The objects of a case are let go at the end of its round, so large lists do not pile up
        // over the table.
        objc::AutoreleasePool pool;
        id plain = ns::plainPropertyListFromBytes(c.bytes);
        EXPECT_EQ(plain != nullptr, c.plain);
        id checked = ns::plainPropertyListFromCheckedBytes(c.bytes);
        EXPECT_EQ(checked != nullptr, c.checked);
        // The yardstick for this case: the general reader called directly, whatever the plain one
        // made of the same bytes.
        id general = ns::generalPropertyListFromBytes(c.bytes);
        // The entry point that callers use, which may take either way. It has to agree with the
        // general reader on whether the bytes can be read at all, and below on what they hold.
        id read = ns::propertyListFromBytes(c.bytes);
        ASSERT_EQ(read != nullptr, general != nullptr);
        // Both refused the bytes, as with "hello", so there is nothing to compare.
        if (!general) continue;
        EXPECT_TRUE(writeAlike(read, general));
        if (checked) {
            EXPECT_TRUE(writeAlike(checked, general));
        }
    }
}

// A reload reads a new version of a file through the one value it changed
// where only that value changed, and must make what a whole reading makes;
// anything else is read whole. A third version, changing the last value,
// holds the reading to where the second one left the later values.
TEST_F(FoundationTest, ANewVersionOfAFileIsReadThroughTheValueItChangedAsAWholeReadingWouldReadIt) {
    // The change runs before "last" is stored, so a key it adds still comes ahead of "last". That
    // keeps a value after the changed one in each version, and the third version below edits
    // exactly that value.
    auto settings = [](auto&& change) {
        id d = ns::dictionary();
        ns::set(d, "enabled", ns::number(true));
        ns::set(d, "strength", ns::number(std::int64_t{1}));
        ns::set(d, "apps", ns::array({str("com.example.notes"), str("a <b> & c")}));
        ns::set(d, "nested", ns::dictionary());
        ns::set(d, "name", str("plain"));
        change(d);
        ns::set(d, "last", ns::number(std::int64_t{7}));
        std::string bytes;
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda has to
        // return the bytes.
        EXPECT_TRUE(ns::propertyListToFileBytes(d, bytes));
        return bytes;
    };
    const std::string before = settings([](id) {});
    // Changes the text directly, for versions the writer would not produce. It replaces the first
    // match, which for the integer 1 is the value of "strength". When the text is not found the
    // failure is recorded and the bytes come back unchanged.
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string bytes = before;
        const std::size_t at = bytes.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? bytes : bytes.replace(at, from.size(), to);
    };
    struct Case {
        const char* name;
        std::string after;
        // True also for a value that changes its length or its kind, as long as its key and all
        // bytes outside the value stay the same.
        bool readAgain;  // through the changed value, not whole
    };
    // The keys nom and nbme test two different things: the first shifts everything after it, while
    // the second has the length of name and so leaves each position as it was. Neither may be
    // taken for a changed value.
    const Case cases[] = {
        {"an integer changed", settings([](id d) { ns::set(d, "strength", ns::number(std::int64_t{2})); }), true},
        {"an integer grown", settings([](id d) { ns::set(d, "strength", ns::number(std::int64_t{-123456})); }), true},
        {"a boolean turned", settings([](id d) { ns::set(d, "enabled", ns::number(false)); }), true},
        {"a string with entities", settings([](id d) { ns::set(d, "name", str("x & <y>")); }), true},
        {"a list grown", settings([](id d) { ns::set(d, "apps", ns::array({str("a"), str("b"), str("c")})); }), true},
        {"a list emptied", settings([](id d) { ns::set(d, "apps", ns::array({})); }), true},
        {"a dictionary filled", settings([](id d) {
             id inner = ns::dictionary();
             ns::set(inner, "k", ns::number(true));
             ns::set(d, "nested", inner);
         }), true},
        {"a value of another kind", settings([](id d) { ns::set(d, "strength", str("strong")); }), true},
        {"the same bytes", before, true},
        {"a key added", settings([](id d) { ns::set(d, "added", ns::number(true)); }), false},
        {"two values changed", settings([](id d) {
             ns::set(d, "enabled", ns::number(false));
             ns::set(d, "name", str("other"));
         }), false},
        {"a key renamed", edited("<key>name</key>", "<key>nom</key>"), false},
        {"a key respelled in its place", edited("<key>name</key>", "<key>nbme</key>"), false},
        {"a space after a value", edited("<integer>1</integer>", "<integer>1</integer> "), false},
        {"a space before a value", edited("<integer>1</integer>", " <integer>1</integer>"), false},
        {"a second value after one", edited("<integer>1</integer>", "<integer>1</integer><true/>"), false},
        {"a value spelled otherwise", edited("<integer>1</integer>", "<integer>01</integer>"), false},
        {"a value the plain form lacks", edited("<integer>1</integer>", "<real>1.5</real>"), false},
        {"a value cut short", edited("<integer>1</integer>", "<integer>1</integer"), false},
        {"the plist's end changed", edited("</plist>", "</plist><plist/>"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        objc::AutoreleasePool pool;
        bool readAgain = false;
        // The versions go from oldest to newest, and the result stands for the last one. The flag
        // reports which way was taken, since the result alone would not show it.
        id through = ns::plainPropertyListThroughVersions({before, c.after}, &readAgain);
        EXPECT_EQ(readAgain, c.readAgain);
        id whole = ns::plainPropertyListFromBytes(c.after);
        // Some rows end in bytes the plain reader does not take, such as a real or a tag cut
        // short. Reading through the versions must then give nil as well, not the old contents.
        ASSERT_EQ(through != nullptr, whole != nullptr);
        if (!whole) continue;
        EXPECT_TRUE(writeAlike(through, whole));

        std::string third = c.after;
        // The search runs from the end, because "last" is the final value in the file.
        const std::size_t last = third.rfind("<integer>7</integer>");
        ASSERT_NE(last, std::string::npos);
        // The text found is 20 characters long and the new one 25, so the third version also moves
        // everything behind the value.
        third.replace(last, 20, "<integer>-70000</integer>");
        through = ns::plainPropertyListThroughVersions({before, c.after, third}, &readAgain);
        // The flag now speaks of the step from the second version to the third, which changes one
        // value. It must be true even in rows where the second version was read whole.
        EXPECT_TRUE(readAgain);
        whole = ns::plainPropertyListFromBytes(third);
        ASSERT_TRUE(through && whole);
        EXPECT_TRUE(writeAlike(through, whole));
    }
}

// A domain's bytes are written in one pass when the plain form holds them:
// byte for byte what libplist writes (as a listing shows it), and libplist's
// own bytes for everything else.
TEST_F(FoundationTest, FileBytesAreWhatLibplistWritesWhateverTheyHold) {
    // Stores the pairs in the order in which they are listed, which is also the order the written
    // file shows.
    auto dictionaryOf = [](std::vector<std::pair<const char*, id>> entries) {
        id d = ns::dictionary();
        for (auto& [key, value] : entries) ns::set(d, key, value);
        return d;
    };
    struct Case {
        const char* name;
        id object;
    };
    // The first rows hold what the plain form can carry; from the real on, each holds something it
    // leaves to libplist. INT64_MIN is there because its positive counterpart does not fit in 64
    // signed bits, so a writer that negates it first would overflow. The date lies in 2001, within
    // the years for which the file stays XML.
    const Case cases[] = {
        {"a domain", dictionaryOf({{"enabled", ns::number(true)},
                                   {"off", ns::number(false)},
                                   {"strength", ns::number(std::int64_t{2})},
                                   {"least", ns::number(std::int64_t{INT64_MIN})},
                                   {"apps", ns::array({str("com.example.notes"), str("")})}})},
        {"markup and quotes in text", dictionaryOf({{"a <b> & c", str("'x' \"y\" <&> \t tab\nline")}})},
        {"empty collections, nested", dictionaryOf({{"d", ns::dictionary()},
                                                    {"a", ns::array({})},
                                                    {"n", ns::array({ns::array({dictionaryOf({{"k", str("v")}})})})}})},
        {"a bare array", ns::array({ns::number(std::int64_t{-1}), ns::number(true)})},
        {"a bare string", str("x")},
        {"an empty dictionary", ns::dictionary()},
        {"a real", dictionaryOf({{"r", ns::number(0.75)}})},
        {"text beyond ASCII", dictionaryOf({{"caf\xC3\xA9", str("\xC3\xA9")}})},
        {"a control character", dictionaryOf({{"c", str("a\x01z")}})},
        {"a carriage return", dictionaryOf({{"c", str("a\rz")}})},
        {"a date", dictionaryOf({{"d", ns::date(1000.0)}})},
        {"data", dictionaryOf({{"d", ns::data("\x01\x02")}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file, xml;
        // The file writer is free to choose its way, while the next call always asks for XML.
        // Comparing the bytes, and not what they read back as, also holds spacing and escaping to
        // the same form.
        ASSERT_TRUE(ns::propertyListToFileBytes(c.object, file));
        ASSERT_TRUE(ns::propertyListToXml(c.object, xml));
        EXPECT_EQ(file, xml);
    }
}

}  // namespace
