// What the phone tests look at: the package that scripts/package.sh made from
// the phone build (the test phone_build, which every phone test needs), the
// text stubs that build linked against, and the LLVM and dpkg tools that read
// them. Tools are run with an argument vector, never through a shell.
#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TempFolder.h"

namespace phone {

namespace fs = std::filesystem;

// Paths of this build, set by tests/phone/CMakeLists.txt.
inline const fs::path kSourceDir = WENDLOW_SOURCE_DIR;
inline const fs::path kPhoneBuild = WENDLOW_PHONE_BUILD_DIR;
inline const fs::path kStubs = kSourceDir / "ios/stubs";
inline const fs::path kPackageRoot = kPhoneBuild / "package-root";
inline const std::string kNm = WENDLOW_LLVM_NM;
inline const std::string kOtool = WENDLOW_LLVM_OTOOL;
inline const std::string kObjdump = WENDLOW_LLVM_OBJDUMP;
inline const std::string kDpkgDeb = WENDLOW_DPKG_DEB;

using testing_support::TempFolder;

struct Output {
    int status = -1;  // the exit status, or -1 when the program did not end normally
    std::string text;  // standard output; standard error goes to the test's log
};

// Runs PROGRAM with ARGUMENTS and gathers its standard output.
Output run(const std::string& program, const std::vector<std::string>& arguments);
// The same, failing the test when the program does not exit with 0.
std::string runOrFail(const std::string& program, const std::vector<std::string>& arguments);

std::vector<std::string> lines(const std::string& text);
std::string readFile(const fs::path& path);

// A text stub (.tbd version 4), as far as the phone build uses it.
struct Stub {
    fs::path file;             // relative to ios/stubs
    std::string installName;
    std::set<std::string> targets;
    std::set<std::string> symbols;  // as the linker sees them, with their leading underscore
};
Stub readStub(const fs::path& file);
std::vector<Stub> allStubs();

// The symbols of a Mach-O binary, from llvm-nm -m.
struct Symbols {
    std::map<std::string, std::string> undefined;  // name -> the library it binds to ("from X")
    std::set<std::string> exported;                // defined and external
    std::set<std::string> all;                     // every name in the symbol table
};
Symbols machOSymbols(const fs::path& binary);
// The exported symbols of an ELF module of the simulator build, in Mach-O spelling (leading underscore).
std::set<std::string> elfExports(const fs::path& module);

// One load command from llvm-otool -l: its name and its "key value" lines.
struct LoadCommand {
    std::string cmd;
    std::multimap<std::string, std::string> fields;
    std::string field(const std::string& key) const;
};
std::vector<LoadCommand> loadCommands(const fs::path& binary);
std::vector<std::string> fieldsOf(const std::vector<LoadCommand>& commands, const std::string& cmd,
                                  const std::string& key);

}  // namespace phone
