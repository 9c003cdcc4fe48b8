// The phone binaries: what the Mach-O headers and load commands say, the
// code signature, and where every symbol comes from.
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>

#include "PhoneBuild.h"

namespace phone {
namespace {

struct Deliverable {
    const char* name;
    const char* shippedAt;         // path inside the package
    const char* fileType;          // as llvm-objdump names it
    const char* simulatorModule;   // the same deliverable in the simulator build
    // The order here does not matter, as both sides are sorted before they are compared.
    std::vector<std::string> libraries;  // the install names it loads
};

// These must stay above kDeliverables, which copies them during start-up: objects in one source
// file are initialised in the order they are defined. The stub test uses the same constants, so
// binaries and stubs are held to the same names. The @rpath names are resolved through the run
// paths checked below.
const std::string kObjc = "/usr/lib/libobjc.A.dylib", kSystem = "/usr/lib/libSystem.B.dylib",
                  kFoundation = "/System/Library/Frameworks/Foundation.framework/Foundation",
                  kCoreFoundation = "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation",
                  kUIKit = "/System/Library/Frameworks/UIKit.framework/UIKit",
                  kAudioToolbox = "/System/Library/Frameworks/AudioToolbox.framework/AudioToolbox",
                  kPreferences = "/System/Library/PrivateFrameworks/Preferences.framework/Preferences",
                  kSubstrate = "@rpath/CydiaSubstrate.framework/CydiaSubstrate",
                  kCephei = "@rpath/Cephei.framework/Cephei", kCepheiPrefs = "@rpath/CepheiPrefs.framework/CepheiPrefs",
                  kAltList = "@rpath/AltList.framework/AltList";

const Deliverable kDeliverables[] = {
    {"Wendlow", "var/jb/Library/MobileSubstrate/DynamicLibraries/Wendlow.dylib", "DYLIB", WENDLOW_SIM_TWEAK,
     {kObjc, kSystem, kFoundation, kCoreFoundation, kUIKit, kAudioToolbox, kSubstrate, kCephei}},
    {"WendlowPrefs", "var/jb/Library/PreferenceBundles/WendlowPrefs.bundle/WendlowPrefs", "BUNDLE", WENDLOW_SIM_PREFS,
     {kObjc, kSystem, kFoundation, kCoreFoundation, kUIKit, kPreferences, kCephei, kCepheiPrefs, kAltList}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to live in the namespace of
// Deliverable. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const Deliverable& deliverable, std::ostream* out) { *out << deliverable.name; }

class PhoneBinary : public ::testing::TestWithParam<Deliverable> {
protected:
    fs::path binary() const { return kPackageRoot / GetParam().shippedAt; }
    // A fatal failure in SetUp keeps the test body from running, so a missing build gives this one
    // message and no parsing errors.
    void SetUp() override { ASSERT_TRUE(fs::is_regular_file(binary())) << binary() << ": run the test phone_build"; }
};

TEST_P(PhoneBinary, IsAnArm64MachOForIOS15WithRootlessRpaths) {
    // "MH_MAGIC_64 ARM64 ALL 0x00 DYLIB 24 2160 NOUNDEFS DYLDLINK TWOLEVEL ..."
    auto header = lines(runOrFail(kObjdump, {"--macho", "--private-header", binary().string()}));
    // The values are on the third line. In the sample above, words 0 to 6 are the magic, CPU type,
    // subtype, capabilities, file type, command count 24 and command size 2160. The flags start at
    // word 7, so at least 8 words are needed before the search below may begin there.
    ASSERT_EQ(header.size(), 3u);
    std::istringstream in(header[2]);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    ASSERT_GE(words.size(), 8u) << header[2];
    EXPECT_EQ(words[0], "MH_MAGIC_64");
    EXPECT_EQ(words[1], "ARM64");
    EXPECT_EQ(words[4], GetParam().fileType);
    // Two-level: each undefined symbol is bound to the library named with it, as on the phone.
    for (const char* flag : {"TWOLEVEL", "NOUNDEFS", "DYLDLINK"})
        EXPECT_NE(std::find(words.begin() + 7, words.end(), flag), words.end()) << flag << " in " << header[2];

    auto commands = loadCommands(binary());
    // Comparing with a one-element list checks the value and also that the field occurs only once.
    EXPECT_EQ(fieldsOf(commands, "LC_BUILD_VERSION", "platform"), std::vector<std::string>{"ios"});
    EXPECT_EQ(fieldsOf(commands, "LC_BUILD_VERSION", "minos"), std::vector<std::string>{"15.0"});
    EXPECT_TRUE(fieldsOf(commands, "LC_VERSION_MIN_IPHONEOS", "version").empty());
    EXPECT_EQ(fieldsOf(commands, "LC_CODE_SIGNATURE", "dataoff").size(), 1u);
    // This list is compared unsorted because dyld tries run paths in the order they are recorded.
    EXPECT_EQ(fieldsOf(commands, "LC_RPATH", "path"),
              (std::vector<std::string>{"/var/jb/Library/Frameworks", "/var/jb/usr/lib"}));
    // A dylib is named by where dyld finds it; a bundle has no name of its own.
    auto ids = fieldsOf(commands, "LC_ID_DYLIB", "name");
    // The file type is a C string, so it is wrapped to compare text and not addresses.
    if (std::string(GetParam().fileType) == "DYLIB")
        EXPECT_EQ(ids, std::vector<std::string>{"@rpath/Wendlow.dylib"});
    else
        EXPECT_TRUE(ids.empty());
    // Nothing of the machine that built it.
    std::string bytes = readFile(binary());
    for (const std::string& leak : {kSourceDir.string(), kPhoneBuild.string()})
        EXPECT_EQ(bytes.find(leak), std::string::npos) << leak;
}

TEST_P(PhoneBinary, LoadsItsLibrariesByTheirPhoneNames) {
    // Both sides are sorted but keep their duplicates, so a library loaded twice fails just as a
    // missing one does.
    auto loaded = fieldsOf(loadCommands(binary()), "LC_LOAD_DYLIB", "name");
    std::sort(loaded.begin(), loaded.end());
    auto expected = GetParam().libraries;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(loaded, expected);
}

// The short name that llvm-nm gives a library in "(from X)".
std::string shortName(const std::string& installName) {
    // "/usr/lib/libobjc.A.dylib" becomes "libobjc.A.dylib" and is cut at the first dot to
    // "libobjc". A framework path ends in a name without a dot, such as "UIKit"; find then returns
    // npos and the whole name is kept.
    std::string name = fs::path(installName).filename().string();
    return name.substr(0, name.find('.'));
}

TEST_P(PhoneBinary, EveryUndefinedSymbolComesFromExactlyOneStub) {
    // The owners collected below point into this vector, so it has to stay alive and unchanged
    // throughout the loop.
    auto stubs = allStubs();
    auto symbols = machOSymbols(binary());
    // With an empty list the loop would check nothing and the test would pass.
    EXPECT_FALSE(symbols.undefined.empty());
    for (auto& [name, from] : symbols.undefined) {
        std::vector<const Stub*> owners;
        for (auto& stub : stubs)
            if (stub.symbols.count(name)) owners.push_back(&stub);
        // This has to be fatal, since owners[0] is read next. No owner means that no stub offers
        // the symbol; two would leave its library ambiguous.
        ASSERT_EQ(owners.size(), 1u) << name << " is in " << owners.size() << " stubs";
        EXPECT_EQ(from, shortName(owners[0]->installName)) << name;
    }
}

TEST_P(PhoneBinary, HasNoSymbolOfTheStandIn) {
    // What the simulator's frameworks export beyond the phone's API is the stand-in's own.
    std::set<std::string> phoneApi, standIn;
    for (auto& stub : allStubs()) phoneApi.insert(stub.symbols.begin(), stub.symbols.end());
    for (auto& entry : fs::directory_iterator(WENDLOW_SIM_LIBRARIES)) {
        // rfind with position 0 can match only at the start, so this is a prefix test that skips
        // files not named "libwl...".
        if (entry.path().filename().string().rfind("libwl", 0) != 0) continue;
        for (auto& name : elfExports(entry.path()))
            if (!phoneApi.count(name)) standIn.insert(name);
    }
    // An empty set would let every symbol through, so finding nothing to compare with counts as a
    // failure.
    ASSERT_FALSE(standIn.empty()) << "no simulator frameworks in " << WENDLOW_SIM_LIBRARIES;
    auto symbols = machOSymbols(binary());
    for (auto& name : symbols.all) EXPECT_FALSE(standIn.count(name)) << name;
    // The phone's C API is C: a C++ name bound outside the binary can only be the stand-in's.
    for (auto& [name, from] : symbols.undefined) EXPECT_NE(name.rfind("__Z", 0), 0u) << name;
}

TEST_P(PhoneBinary, ExportsWhatTheSimulatorBuildExports) {
    // The two sets are compared directly, so elfExports and machOSymbols have to spell names the
    // same way.
    EXPECT_EQ(machOSymbols(binary()).exported, elfExports(GetParam().simulatorModule));
}

// The code signature: an embedded signature whose code directory is ad hoc,
// names the binary and holds the SHA-256 of every page before the signature.
uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    // The most significant byte comes first: fa de 0c c0 reads as 0xfade0cc0. The cast to unsigned
    // char keeps a byte such as 0xfa from being sign-extended over the bits already gathered, and
    // at() throws if the offset runs past the end.
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes.at(at + i));
    return value;
}

TEST_P(PhoneBinary, IsSignedAdHocOverEveryPage) {
    auto commands = loadCommands(binary());
    auto offsets = fieldsOf(commands, "LC_CODE_SIGNATURE", "dataoff");
    ASSERT_EQ(offsets.size(), 1u);
    const std::size_t signature = std::stoul(offsets[0]);
    const std::string bytes = readFile(binary());
    // The signature opens with 12 bytes: magic, length and entry count. Index entries of 8 bytes
    // follow, each a slot type and an offset counted from the start of the signature.
    ASSERT_LT(signature + 12, bytes.size());
    ASSERT_EQ(bigEndian32(bytes, signature), 0xfade0cc0u);  // embedded signature
    // Zero can stand for "not found" because the signature itself lies at a later offset in the
    // file.
    std::size_t directory = 0;
    for (uint32_t i = 0, count = bigEndian32(bytes, signature + 8); i < count; ++i)
        if (bigEndian32(bytes, signature + 12 + 8 * i) == 0)  // slot 0: the code directory
            directory = signature + bigEndian32(bytes, signature + 12 + 8 * i + 4);
    ASSERT_NE(directory, 0u);
    ASSERT_EQ(bigEndian32(bytes, directory), 0xfade0c02u);
    EXPECT_TRUE(bigEndian32(bytes, directory + 12) & 0x2) << "not ad hoc";
    // The hash and identifier offsets count from the code directory, not from the signature, which
    // is why directory is added whenever they are used.
    const uint32_t hashOffset = bigEndian32(bytes, directory + 16), identOffset = bigEndian32(bytes, directory + 20);
    const uint32_t pages = bigEndian32(bytes, directory + 28), codeLimit = bigEndian32(bytes, directory + 32);
    const unsigned hashSize = static_cast<unsigned char>(bytes.at(directory + 36));
    const unsigned hashType = static_cast<unsigned char>(bytes.at(directory + 37));
    const unsigned pageShift = static_cast<unsigned char>(bytes.at(directory + 39));
    EXPECT_EQ(std::string(bytes.c_str() + directory + identOffset), fs::path(GetParam().shippedAt).filename().string());
    // The hashed range ends exactly where the signature starts, since a signature cannot contain a
    // hash of itself.
    EXPECT_EQ(codeLimit, signature);
    ASSERT_EQ(hashType, 2u);  // SHA-256
    ASSERT_EQ(hashSize, static_cast<unsigned>(SHA256_DIGEST_LENGTH));
    // The shift gives the page size, for example 12 for 4096 bytes. The page count rounds up: a
    // limit of 10000 gives (10000 + 4095) / 4096 = 3 pages.
    const std::size_t pageSize = std::size_t{1} << pageShift;
    ASSERT_EQ(pages, (codeLimit + pageSize - 1) / pageSize);
    for (uint32_t page = 0; page < pages; ++page) {
        // The last page may be short and is hashed without padding. With a limit of 10000 and
        // pages of 4096, page 2 starts at 8192 and covers 1808 bytes.
        const std::size_t from = page * pageSize, size = std::min<std::size_t>(pageSize, codeLimit - from);
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(bytes.data() + from), size, digest);
        // The hashes lie one after another, so page 2 with 32-byte hashes is found 64 bytes into
        // the table.
        EXPECT_EQ(bytes.compare(directory + hashOffset + page * hashSize, hashSize,
                                reinterpret_cast<const char*>(digest), hashSize),
                  0)
            << "page " << page << " changed after signing";
    }
}

// The generator puts the deliverable's name in the test name in place of an index. GoogleTest
// requires these names to be unique and free of characters such as dots or spaces.
INSTANTIATE_TEST_SUITE_P(Deliverables, PhoneBinary, ::testing::ValuesIn(kDeliverables),
                         [](const auto& info) { return std::string(info.param.name); });

// The stubs name the phone's libraries as they are installed there and list
// each symbol the deliverables use once, and nothing they do not use.
TEST(PhoneStubs, NameThePhoneLibrariesAndListOnlyWhatIsUsed) {
    const std::map<std::string, std::string> expected = {
        {"usr/lib/libobjc.A.tbd", kObjc},
        {"usr/lib/libSystem.B.tbd", kSystem},
        {"System/Library/Frameworks/Foundation.framework/Foundation.tbd", kFoundation},
        {"System/Library/Frameworks/CoreFoundation.framework/CoreFoundation.tbd", kCoreFoundation},
        {"System/Library/Frameworks/UIKit.framework/UIKit.tbd", kUIKit},
        {"System/Library/Frameworks/AudioToolbox.framework/AudioToolbox.tbd", kAudioToolbox},
        {"System/Library/PrivateFrameworks/Preferences.framework/Preferences.tbd", kPreferences},
        {"var/jb/Library/Frameworks/CydiaSubstrate.framework/CydiaSubstrate.tbd", kSubstrate},
        {"var/jb/Library/Frameworks/Cephei.framework/Cephei.tbd", kCephei},
        {"var/jb/Library/Frameworks/CepheiPrefs.framework/CepheiPrefs.tbd", kCepheiPrefs},
        {"var/jb/Library/Frameworks/AltList.framework/AltList.tbd", kAltList},
    };
    // Comparing whole maps catches a stub that is missing, one that is unexpected, and one with
    // the wrong install name.
    std::map<std::string, std::string> found;
    // Counts each name across all stubs, so a symbol offered by two libraries shows up as 2.
    std::map<std::string, int> listings;
    for (auto& stub : allStubs()) {
        found[stub.file.string()] = stub.installName;
        EXPECT_TRUE(stub.targets.count("arm64-ios")) << stub.file;
        for (auto& name : stub.symbols) {
            ++listings[name];
            EXPECT_NE(name.rfind("__Z", 0), 0u) << name << " in " << stub.file;
        }
    }
    EXPECT_EQ(found, expected);

    // The union over both binaries is used, so a symbol needed by just one of them is still
    // justified. Together with the test that gives each undefined symbol one owner, this keeps the
    // stubs and the binaries matched in both directions.
    std::set<std::string> used;
    for (auto& deliverable : kDeliverables)
        for (auto& [name, from] : machOSymbols(kPackageRoot / deliverable.shippedAt).undefined) used.insert(name);
    for (auto& [name, count] : listings) {
        EXPECT_EQ(count, 1) << name << " is listed by " << count << " stubs";
        EXPECT_TRUE(used.count(name)) << name << " is listed but neither deliverable uses it";
    }
}

}  // namespace
}  // namespace phone
