// `wendlow-sim defaults`: the device's preference domains, read and written the
// way macOS's `defaults` does it, down to its exit statuses: a domain or key
// that does not exist is said so, and the command exits 1. Values print as
// JSON, and so do dates and data, as text (device/src/Domains.h): an ISO 8601
// date, data as hex in angle brackets, so --json output stays valid JSON.
#include "Commands.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>

#include <device/Device.h>

#include "Scenario.h"
#include "Session.h"

namespace sim {

namespace {

// How a value reads on its own line: text as it is, the rest as JSON.
std::string valueText(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(4); }

// Asked before a domain is read, exported or deleted, so that a missing one ends in
// missingDomain() and not in an empty answer. write() asks too, but there a missing domain just
// means starting from an empty object.
bool hasDomain(const device::Device& phone, const std::string& domain) {
    for (const auto& d : phone.domains())
        if (d == domain) return true;
    return false;
}

int missingDomain(const Globals& globals, const std::string& domain) {
    return fail(globals, kFailed, "Domain " + domain + " does not exist");
}

// Shared by read, delete and write -array-remove, so a missing key gives the same message and
// status in all three.
int missingPair(const Globals& globals, const std::string& domain, const std::string& key) {
    return fail(globals, kFailed, "The domain/default pair of (" + domain + ", " + key + ") does not exist");
}

// VALUE as the user means it: as typed, or as --type says.
Json typedValue(const std::string& text, const std::string& type) {
    // Must come before parseValue(): with --type string, 42 or true stays the text that was typed.
    if (type == "string") return text;
    Json value = parseValue(Token{text, false});
    if (type.empty()) return value;
    // The parsed value has to be of the wanted type already; nothing is converted to make it fit.
    // With int, 2.5 is refused. With float, is_number() also takes whole numbers, so 3 passes
    // here.
    bool fits = (type == "bool" && value.is_boolean()) || (type == "int" && value.is_number_integer()) ||
                (type == "float" && value.is_number()) || (type == "array" && value.is_array()) ||
                (type == "dict" && value.is_object());
    if (!fits) {
        static const std::map<std::string, std::string> kinds = {
            {"bool", "a boolean (true or false)"}, {"int", "an integer"}, {"float", "a number"},
            {"array", "a JSON array such as [\"a\",\"b\"]"}, {"dict", "a JSON object such as {\"a\":1}"}};
        throw BadInput("'" + text + "' is not " + kinds.at(type));
    }
    // Turns a whole number into a floating-point one, 3 into 3.0, so that the value is held as the
    // type that was asked for.
    if (type == "float") value = value.get<double>();
    return value;
}

// Goes to standard error, so that with --json standard output still holds nothing but JSON.
// write() and importDomain() call it once their arguments are accepted and just before they change
// the device.
void warnIfThrownAway(const Globals& globals, const Session& session) {
    if (session.throwaway())
        std::cerr << "wendlow-sim: warning: without --device this is a fresh device that is removed when the "
                     "command ends, so nothing will keep what was written\n";
}

int read(const Globals& globals, device::Device& phone, const std::vector<std::string>& words) {
    // Without a domain, the answer is one object that holds each domain's content under its name.
    if (words.empty()) {
        Json all = Json::object();
        for (const auto& domain : phone.domains()) all[domain] = phone.readDomain(domain);
        if (globals.json) printJson({{"ok", true}, {"domains", all}});
        else std::cout << all.dump(4) << '\n';
        return kHeld;
    }
    const std::string& domain = words[0];
    if (!hasDomain(phone, domain)) return missingDomain(globals, domain);
    Json content = phone.readDomain(domain);
    if (words.size() == 1) {
        if (globals.json) printJson({{"ok", true}, {"domain", domain}, {"value", content}});
        else std::cout << content.dump(4) << '\n';
        return kHeld;
    }
    const std::string& key = words[1];
    // The content need not be an object. Testing that first makes a key asked of anything else a
    // missing pair, and keeps content[key] below from being used on a value that has no keys.
    if (!content.is_object() || !content.contains(key)) return missingPair(globals, domain, key);
    if (globals.json) printJson({{"ok", true}, {"domain", domain}, {"key", key}, {"value", content[key]}});
    else std::cout << valueText(content[key]) << '\n';
    return kHeld;
}

int write(const Globals& globals, Session& session, const DefaultsArgs& args) {
    device::Device& phone = session.device();
    const auto& words = args.words;
    if (args.arrayAdd && args.arrayRemove) throw BadInput("defaults write takes -array-add or -array-remove, not both");
    // Without an array option exactly three words are taken, so an unquoted value with spaces is
    // refused and its later words are not silently dropped. With one, any number of values may
    // follow the key.
    if (words.size() < 3 || (!args.arrayAdd && !args.arrayRemove && words.size() > 3))
        throw BadInput(args.arrayAdd || args.arrayRemove ? "defaults write DOMAIN KEY -array-add VALUE... takes "
                                                           "a domain, a key and at least one value"
                                                         : "defaults write takes DOMAIN KEY VALUE (quote a value "
                                                           "with spaces)");
    const std::string &domain = words[0], &key = words[1];
    std::vector<Json> values;
    // Every value is parsed before the device is written to, so one bad value in a list means that
    // none of them is stored.
    for (size_t i = 2; i < words.size(); ++i) values.push_back(typedValue(words[i], args.type));
    Json stored;
    if (args.arrayAdd || args.arrayRemove) {
        // Adding may create both the domain and the key: each falls back to an empty container.
        // Removing needs the key to be there, so a missing domain also ends as a missing pair on
        // the next line.
        Json content = hasDomain(phone, domain) ? phone.readDomain(domain) : Json::object();
        if (args.arrayRemove && !content.contains(key)) return missingPair(globals, domain, key);
        Json list = content.contains(key) ? content[key] : Json::array();
        if (!list.is_array())
            throw BadInput(domain + " " + key + " is not an array (it is " + valueWords(list) + ")");
        for (const auto& v : values) {
            if (args.arrayAdd) {
                // Appends without looking for an equal entry: adding a to [a] gives [a, a].
                list.push_back(v);
            } else {
                // Removing drops every equal entry: taking 1 from [1, 2, 1] leaves [2]. A value
                // that is not in the list changes nothing, and the command still succeeds.
                Json kept = Json::array();
                for (const auto& item : list)
                    if (item != v) kept.push_back(item);
                list = kept;
            }
        }
        stored = list;
    } else {
        stored = values[0];
    }
    warnIfThrownAway(globals, session);
    // For both array options this replaces the whole list with the one built above from what was
    // read.
    phone.writeDefault(domain, key, stored);
    if (globals.json) printJson({{"ok", true}, {"domain", domain}, {"key", key}, {"value", stored}});
    return kHeld;
}

// With two words only that key goes; with one, std::nullopt in place of the key asks for the whole
// domain. Both are looked up first, so deleting something absent exits as a failure.
int remove(const Globals& globals, device::Device& phone, const std::vector<std::string>& words) {
    if (words.empty() || words.size() > 2) throw BadInput("defaults delete takes DOMAIN [KEY]");
    const std::string& domain = words[0];
    if (!hasDomain(phone, domain)) return missingDomain(globals, domain);
    if (words.size() == 2) {
        Json content = phone.readDomain(domain);
        if (!content.contains(words[1])) return missingPair(globals, domain, words[1]);
        phone.deleteDefault(domain, words[1]);
    } else {
        phone.deleteDefault(domain, std::nullopt);
    }
    if (globals.json) printJson({{"ok", true}, {"domain", domain}, {"deleted", words.size() == 2 ? words[1] : domain}});
    return kHeld;
}

int domains(const Globals& globals, device::Device& phone) {
    auto list = phone.domains();
    if (globals.json) {
        printJson({{"ok", true}, {"domains", list}});
        return kHeld;
    }
    std::string line;
    for (const auto& d : list) line += (line.empty() ? "" : ", ") + d;
    std::cout << line << '\n';
    return kHeld;
}

int exportDomain(const Globals& globals, device::Device& phone, const std::vector<std::string>& words) {
    if (words.size() != 2) throw BadInput("defaults export takes DOMAIN FILE (- for standard output)");
    const std::string &domain = words[0], &file = words[1];
    // Checked before the file is opened: opening it for writing empties it, and a mistyped domain
    // must not cost the user an existing file.
    if (!hasDomain(phone, domain)) return missingDomain(globals, domain);
    std::string bytes = phone.exportDomain(domain);
    if (file == "-") {
        // Nothing else is printed in this case, so the output is exactly the exported bytes and
        // can be piped on.
        std::cout << bytes << std::flush;
        return kHeld;
    }
    std::ofstream out(file, std::ios::binary);
    // One test covers two failures: writing to a stream that could not be opened fails as well.
    if (!(out << bytes)) throw BadInput("cannot write " + file);
    if (globals.json) printJson({{"ok", true}, {"domain", domain}, {"file", file}});
    return kHeld;
}

// Reads the whole input into memory before the device is touched, so an unreadable file leaves the
// domain as it was. Unlike export, it does not ask for the domain to exist.
int importDomain(const Globals& globals, Session& session, const std::vector<std::string>& words) {
    if (words.size() != 2) throw BadInput("defaults import takes DOMAIN FILE (- for standard input)");
    const std::string &domain = words[0], &file = words[1];
    std::string bytes;
    if (file == "-") {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(file, std::ios::binary);
        if (!in) throw BadInput("cannot read " + file);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    warnIfThrownAway(globals, session);
    // An error from the import is reported as bad input with the file's name in front, so the user
    // sees which file was refused.
    try {
        session.device().importDomain(domain, bytes);
    } catch (const std::runtime_error& e) {
        throw BadInput(file + ": " + e.what());
    }
    if (globals.json) printJson({{"ok", true}, {"domain", domain}, {"file", file}});
    return kHeld;
}

}  // namespace

// Picks the function for the action. write and import get the session and not just the device,
// because they also need to know whether it is a throwaway one.
int defaultsCommand(const Globals& globals, const DefaultsArgs& args) {
    // Domains are files: nothing of the device needs to run for them.
    Session session(globals, Session::Install::IfNeeded);
    device::Device& phone = session.device();
    if (args.action == "read") return read(globals, phone, args.words);
    if (args.action == "write") return write(globals, session, args);
    if (args.action == "delete") return remove(globals, phone, args.words);
    if (args.action == "domains") return domains(globals, phone);
    if (args.action == "export") return exportDomain(globals, phone, args.words);
    if (args.action == "import") return importDomain(globals, session, args.words);
    throw BadInput("defaults " + args.action + ": use read, write, delete, domains, export or import");
}

}  // namespace sim
