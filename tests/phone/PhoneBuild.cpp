/*
 * Runs the LLVM and dpkg tools and turns what they print, along with the text stubs, into
 * structures the tests can compare. The readers of binaries go through runOrFail, which wraps run,
 * then split the text with lines and pick out words. A tool that fails marks the test as failed
 * but still returns its text, so the readers go on with whatever was printed, perhaps nothing.
 * Symbol names from Mach-O, ELF and stubs all end up with the leading underscore, so their sets
 * can be compared directly.
 */
#include "PhoneBuild.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

// POSIX leaves this declaration to the program. It is handed to the child, which so inherits the
// test's environment.
extern char** environ;

namespace phone {

// When the pipe or the spawn fails, the result keeps its initial status of -1 and an empty text.
// The child shares the test's standard input and standard error.
Output run(const std::string& program, const std::vector<std::string>& arguments) {
    Output out;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> pointers;
    // The pointers lead into argv's own strings, so argv must not change from here until the
    // spawn. The closing nullptr marks the end of the list for the child.
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    pid_t pid = 0;
    // A program name without a slash is looked up in PATH. An error comes back as the return
    // value, not through errno.
    int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    // The parent's write end must be closed by now, or read would never report the end of the
    // output. Reading comes before waitpid because a child that fills the pipe blocks until
    // someone empties it, and waiting first would then hang both.
    if (spawned == 0) {
        char buffer[65536];
        for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.text.append(buffer, n);
    }
    ::close(pipeEnds[0]);
    if (spawned != 0) return out;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status and counts as -1.
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Uses EXPECT because ASSERT can only stand in functions returning void; the caller therefore
// carries on after a failure. The joined command is only for the message.
std::string runOrFail(const std::string& program, const std::vector<std::string>& arguments) {
    Output out = run(program, arguments);
    std::string command = program;
    for (auto& a : arguments) command += " " + a;
    EXPECT_EQ(out.status, 0) << command;
    return out.text;
}

// A final newline adds no empty line: "a\nb\n" gives two lines, and empty text gives none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// A file that can't be opened reads as an empty string, without an error, so callers that care
// must check for it first.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace {

// Strips quotes as well as blanks from both ends. If nothing else is in the text, the first erase
// empties it, and the second starts at npos + 1, which is 0, and is harmless.
std::string trim(std::string text) {
    const char* space = " \t'\"";
    text.erase(0, text.find_first_not_of(space));
    text.erase(text.find_last_not_of(space) + 1);
    return text;
}

// The items of a YAML flow list "[ a, b, c ]" that may run over several lines.
void addListItems(const std::string& list, std::set<std::string>& into) {
    std::string item;
    std::istringstream in(list);
    while (std::getline(in, item, ',')) {
        item = trim(item);
        // A comma before the closing bracket leaves a blank last item, which is dropped here.
        if (!item.empty()) into.insert(item);
    }
}

}  // namespace

// Reads the keys the phone build relies on. A stub is YAML, but ours keep to
// one form: "key: value" lines and flow lists "key: [ ... ]", possibly over
// several lines; comments start with #.
Stub readStub(const fs::path& file) {
    Stub stub;
    stub.file = fs::relative(file, kStubs);
    std::string text;
    // Comments go first, so that a colon or bracket inside one can't be taken for structure. Every
    // line is put back with a newline, which is why the searches for '\n' below always find one.
    for (auto& line : lines(readFile(file))) {
        auto hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        text += line + "\n";
    }
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string key = trim(line.substr(0, colon));
        // The first key of a YAML list item carries its dash: "- targets" is read as "targets".
        if (key.rfind("- ", 0) == 0) key = trim(key.substr(2));
        std::string value = trim(line.substr(colon + 1));
        if (!value.empty() && value.front() == '[') {
            // Takes in further lines until the bracket closes and moves at past them, so the outer
            // loop doesn't read list items as keys.
            while (value.find(']') == std::string::npos && at < text.size()) {
                end = text.find('\n', at);
                value += " " + text.substr(at, end - at);
                at = end + 1;
            }
            // Keeps what is between the brackets: in "[ a, b ]" the closing one is at 7, so 6
            // characters from 1 on give " a, b ".
            value = value.substr(1, value.find(']') - 1);
        }
        // Lists under a repeated key, as in several export sections, merge into one set; a
        // repeated install-name replaces the earlier one.
        if (key == "install-name") stub.installName = value;
        else if (key == "targets") addListItems(value, stub.targets);
        else if (key == "symbols") addListItems(value, stub.symbols);
    }
    return stub;
}

// The order of the stubs is that of the directory walk, which is unspecified.
std::vector<Stub> allStubs() {
    std::vector<Stub> stubs;
    for (auto& entry : fs::recursive_directory_iterator(kStubs))
        if (entry.path().extension() == ".tbd") stubs.push_back(readStub(entry.path()));
    return stubs;
}

// llvm-nm -m prints one symbol a line:
//   "                 (undefined) external _NSLog (from Foundation)"
//   "0000000000004000 (__TEXT,__text) external _setDefaultBlacklistedApps"
//   "000000000000c0a0 (__DATA,__bss) non-external __ZN12_GLOBAL__N_1..."
Symbols machOSymbols(const fs::path& binary) {
    Symbols symbols;
    for (auto& line : lines(runOrFail(kNm, {"-m", "-a", binary.string()}))) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        if (words.size() < 3) continue;
        // An undefined symbol has no address, so the bracketed word comes first on its line; on a
        // defined symbol's line the address does.
        bool undefined = words[0] == "(undefined)";
        // The name is the word after the linkage, wherever that stands, since other words may come
        // before it.
        auto kind = std::find_if(words.begin(), words.end(),
                                 [](const std::string& w) { return w == "external" || w == "non-external"; });
        if (kind == words.end() || kind + 1 == words.end()) continue;
        const std::string& name = *(kind + 1);
        symbols.all.insert(name);
        if (undefined) {
            std::string from;
            auto open = line.find("(from ");
            if (open != std::string::npos) from = line.substr(open + 6, line.find(')', open) - open - 6);
            symbols.undefined[name] = from;
        } else if (*kind == "external" && (kind == words.begin() || *(kind - 1) != "private")) {
            // A "private external" symbol is visible only within its own binary, so it is listed
            // in all but not here.
            symbols.exported.insert(name);
        }
    }
    return symbols;
}

std::set<std::string> elfExports(const fs::path& module) {
    std::set<std::string> exports;
    for (auto& line : lines(runOrFail(kNm, {"-D", "--defined-only", "--format=just-symbols", module.string()}))) {
        // The ELF bookkeeping symbols have no Mach-O counterpart, nor have the
        // globals' shadows that AddressSanitizer adds in the sanitizer build.
        if (line.empty() || line == "_init" || line == "_fini" || line == "_edata" || line == "_end" ||
            line == "__bss_start" || line.rfind("__odr_asan", 0) == 0)
            continue;
        // Mach-O puts an underscore before every C-level name: ELF's "_ZN..." becomes "__ZN...".
        exports.insert("_" + line);
    }
    return exports;
}

// A missing key gives an empty string. Where a key occurs several times, don't rely on which value
// is returned.
std::string LoadCommand::field(const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
}

// llvm-otool -l prints "Load command N", then "cmd LC_..." and "key value"
// lines; names and paths are followed by "(offset N)".
std::vector<LoadCommand> loadCommands(const fs::path& binary) {
    std::vector<LoadCommand> commands;
    for (auto& line : lines(runOrFail(kOtool, {"-l", binary.string()}))) {
        if (line.rfind("Load command", 0) == 0) {
            commands.emplace_back();
            continue;
        }
        // Skips what the tool prints before the first command, such as the file's name.
        if (commands.empty()) continue;
        std::string text = trim(line);
        auto space = text.find(' ');
        if (space == std::string::npos) continue;
        std::string key = text.substr(0, space), value = trim(text.substr(space + 1));
        auto offset = value.find(" (offset ");
        // Leaves the bare path: "name /usr/lib/libz.dylib (offset 24)" is stored as name with
        // "/usr/lib/libz.dylib".
        if (offset != std::string::npos) value.erase(offset);
        if (key == "cmd") commands.back().cmd = value;
        else commands.back().fields.emplace(key, value);
    }
    return commands;
}

// One value for each command of that type, in file order, with an empty string where the command
// lacks the key.
std::vector<std::string> fieldsOf(const std::vector<LoadCommand>& commands, const std::string& cmd,
                                  const std::string& key) {
    std::vector<std::string> values;
    for (auto& c : commands)
        if (c.cmd == cmd) values.push_back(c.field(key));
    return values;
}

}  // namespace phone
