// The wire: bounded, checked messages. A bad one gets an error answer and the
// process that got it goes on answering.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "DeviceFixture.h"
#include "SameMessage.h"
#include "device/Wire.h"

namespace wire = device::wire;
using device::Json;

namespace {

// Sends raw bytes on a fresh connection and reads one answer.
Json sendRaw(const std::filesystem::path& socket, const std::string& bytes) {
    int fd = wire::connectTo(socket);
    if (fd < 0) return wire::error("no connection");
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string reply;
    auto status = wire::readFrame(fd, reply, std::chrono::seconds(10));
    ::close(fd);
    // This answer has no "ok" on purpose: callers read "ok" with a fallback of true, so a dropped
    // connection or a timeout fails their check instead of counting as an error answer.
    if (status != wire::ReadStatus::ok) return Json{{"transport", static_cast<int>(status)}};
    // With exceptions off, a reply that is not JSON comes back as a discarded value instead of
    // throwing here.
    return Json::parse(reply, nullptr, false);
}

// Puts the payload's length in front as four bytes, highest first. The 10 bytes of {"cmd": 7} get
// 00 00 00 0A, and the oversized case, 70027 bytes long, gets 00 01 11 8B.
std::string frame(const std::string& payload) {
    std::uint32_t n = payload.size();
    std::string out{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return out + payload;
}

class WireDevice : public BootedDevice {
protected:
    // Each host listens on a socket named after its pid, so pid 412 gives 412.sock.
    std::filesystem::path socketOf(int pid) {
        return phone().folder() / "var/run/wendlow" / (std::to_string(pid) + ".sock");
    }
};

TEST_F(WireDevice, BadMessagesGetErrorsAndTheHostSurvives) {
    auto notes = phone().launch("Notes");
    const auto socket = socketOf(notes.info().pid);
    struct Case {
        const char* what;
        std::string bytes;
        const char* errorPart;
    };
    // The rows fail at different depths: the frame's size, the JSON, its shape, the command's
    // name, then the command's own arguments or the current screen. The last column is only a
    // fragment that the error text must contain.
    const Case cases[] = {
        {"not JSON", frame("{\"cmd\": "), "not JSON"},
        {"not an object", frame("[1, 2]"), "expected an object"},
        {"no command", frame("{\"x\": 1}"), "missing \"cmd\""},
        {"command of the wrong type", frame("{\"cmd\": 7}"), "missing \"cmd\""},
        {"unknown command", frame("{\"cmd\": \"fly\"}"), "unknown command"},
        {"oversized", frame("{\"cmd\": \"hello\", \"pad\": \"" + std::string(70000, 'x') + "\"}"), "too large"},
        {"drag without points", frame("{\"cmd\": \"drag\"}"), "\"from\""},
        {"drag with a point of text", frame("{\"cmd\": \"drag\", \"from\": \"here\", \"to\": [1, 2]}"), "[x, y]"},
        {"drag off the screen", frame("{\"cmd\": \"drag\", \"from\": [10, 10], \"to\": [5000, 10]}"), "off the screen"},
        {"tap on nothing", frame("{\"cmd\": \"tap\", \"label\": \"Nowhere\"}"), "nothing labelled"},
        {"push of an unknown screen", frame("{\"cmd\": \"push\", \"screen\": \"attic\"}"), "no screen"},
        {"edge of no side", frame("{\"cmd\": \"edge-swipe\", \"edge\": \"top\"}"), "\"edge\""},
        {"scroll on a list", frame("{\"cmd\": \"scroll\", \"dy\": 100}"), "does not scroll"},
        {"settings request outside Settings", frame("{\"cmd\": \"settings.rows\"}"), "unknown command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a connection of its own, so what one bad message does to its connection
        // cannot affect the next row.
        Json answer = sendRaw(socket, c.bytes);
        EXPECT_EQ(answer.value("ok", true), false) << answer.dump();
        EXPECT_NE(answer.value("error", "").find(c.errorPart), std::string::npos) << answer.dump();
        // Asked after every row, so a host that was brought down is reported under the message
        // that did it.
        EXPECT_EQ(notes.call({{"cmd", "hello"}}).value("ok", false), true);
    }
    // A peer that stalls in the middle of a frame holds up nobody, and one
    // that goes away with half a frame sent is forgotten.
    int stalled = wire::connectTo(socket);
    // The bytes sent next announce 0x40, or 64, bytes of payload but carry only 6. Their count,
    // 10, is written out because the text begins with zero bytes, where a string length would
    // stop.
    ASSERT_GE(stalled, 0);
    ::send(stalled, "\0\0\0\x40{\"cmd\"", 10, MSG_NOSIGNAL);
    // The stalled connection is still open during this request; the same request is repeated once
    // it has closed.
    EXPECT_TRUE(notes.call({{"cmd", "hello"}}).value("ok", false));
    ::close(stalled);
    EXPECT_TRUE(notes.call({{"cmd", "hello"}}).value("ok", false));
    EXPECT_TRUE(notes.running());
}

TEST_F(WireDevice, OneConnectionCarriesManyRequestsAfterAnError) {
    auto notes = phone().launch("Notes");
    int fd = wire::connectTo(socketOf(notes.info().pid));
    ASSERT_GE(fd, 0);
    // The bad payload comes first, so the two good ones show that an error answer leaves the
    // connection open and its framing in step.
    for (const char* payload : {"nonsense", "{\"cmd\": \"hello\"}", "{\"cmd\": \"screen\"}"}) {
        ASSERT_TRUE(wire::writeFrame(fd, payload));
        std::string reply;
        ASSERT_EQ(wire::readFrame(fd, reply, std::chrono::seconds(10)), wire::ReadStatus::ok);
        Json answer = Json::parse(reply);
        // The payload is made a std::string because comparing two char pointers would compare
        // addresses, not text.
        EXPECT_EQ(answer["ok"], std::string(payload) != "nonsense") << reply;
    }
    ::close(fd);
}

TEST_F(WireDevice, SupervisorAnswersBadMessagesWithErrors) {
    phone().processes();  // starts the supervisor
    const auto socket = phone().folder() / "var/run/wendlow/supervisor.sock";
    // Four kinds of refusal follow: broken JSON, a missing argument, a list element of the wrong
    // type, and a well-formed request naming a process that does not exist. The ps request
    // afterwards shows that the supervisor still answers.
    EXPECT_FALSE(sendRaw(socket, frame("{{")).value("ok", true));
    EXPECT_FALSE(sendRaw(socket, frame("{\"cmd\": \"launch\"}")).value("ok", true));
    EXPECT_FALSE(sendRaw(socket, frame("{\"cmd\": \"start\", \"launchPaths\": [1]}")).value("ok", true));
    EXPECT_FALSE(sendRaw(socket, frame("{\"cmd\": \"killall\", \"name\": \"nothing\"}")).value("ok", true));
    EXPECT_TRUE(wire::call(socket, {{"cmd", "ps"}}).value("ok", false));
}

// Answers are spelled directly when flat, and must read exactly as dump()
// would have written them; anything that needs escaping or nesting is dumped.
TEST(WireEncode, SpellsEveryAnswerAsDumpDoes) {
    // The numbers sit at the edges of their types. The smallest 64-bit integer is written as a
    // subtraction because its digits without the sign do not fit a long long. NaN and infinity
    // have no JSON spelling, and dump() writes them as null.
    const Json cases[] = {
        Json::object(),
        Json{{"ok", true}},
        Json{{"ok", false}, {"error", "the value did not arrive in time"}},
        Json{{"ok", true}, {"value", -9223372036854775807LL - 1}, {"waitedMs", 0.1234567}},
        Json{{"big", 18446744073709551615ULL}, {"zero", 0}, {"null", nullptr}},
        Json{{"whole", 2.0}, {"tiny", 1e-7}, {"huge", 1e21}, {"round", 100000.0}, {"negativeZero", -0.0}},
        Json{{"nan", std::nan("")}, {"infinite", HUGE_VAL}},
        // One of each to escape, each alone: any one of them sends the whole answer through dump().
        Json{{"quote", "say \"hi\""}},
        Json{{"backslash", "a\\b"}},
        Json{{"tab", "a\tb"}},
        Json{{"delete", "a\x7f"}},
        Json{{"utf8", "\xc3\xa9t\xc3\xa9"}},
        Json{{"broken", "\xff\xfe"}},
        Json{{"nested", {{"a", 1}}}, {"list", {1, 2}}},
        Json{{"k\"ey", 1}},
        Json::array({1, "two"}),
        Json("just a string"),
    };
    for (const Json& message : cases) {
        // The replace handler matters for the "broken" row: by default dump() throws on invalid
        // UTF-8, while here it writes a replacement character.
        EXPECT_EQ(wire::encode(message), message.dump(-1, ' ', false, Json::error_handler_t::replace))
            << message.dump(-1, ' ', true, Json::error_handler_t::replace);
    }
}

// Requests are read directly when flat, and must come out exactly as parse()
// would have made them, or be left to it.
TEST(WireDecode, ReadsEveryRequestAsParseDoes) {
    // Valid and malformed texts are mixed on purpose, since a direct reader can go wrong by
    // accepting too much, such as 007, +1 or a trailing comma. The number under "past" is one
    // above the largest unsigned 64-bit value, so parse() turns it into a floating-point number.
    const char* cases[] = {
        R"({"cmd":"settings.choose","key":"hapticFeedbackStrength","value":1,"rows":false})",
        R"( { "cmd" : "hello" , "timeout" : 10000 } )",
        "{\n\t\"cmd\":\"x\"\r\n}",
        "{}", " {} ", "{ }",
        R"({"n":0,"m":-0,"big":999999999999999999,"neg":-999999999999999999})",
        R"({"huge":1234567890123456789})", R"({"past":18446744073709551616})",
        R"({"lead":007})", R"({"real":1.5})", R"({"exp":1e3})", R"({"minus":-})", R"({"sign":+1})",
        R"({"t":true,"f":false,"z":null})", R"({"t":tru})", R"({"t":trueish})",
        R"({"quote":"a\"b"})", R"({"unicode":"\u00e9"})", "{\"utf8\":\"\xc3\xa9\"}", "{\"broken\":\"\xff\"}",
        "{\"tab\":\"a\tb\"}",
        R"({"nested":{"a":1}})", R"({"list":[1,2]})",
        R"({"a":1,"a":2})", R"({"a":1,})", R"({,"a":1})", R"({"a" 1})", R"({"a":1}x)", R"({"a":1}})",
        R"({"open":"never closed})", R"({"a":1)", R"({"a")", "{", "", "   ", "[1]", "\"text\"", "42", "null",
    };
    for (const char* text : cases) {
        // With exceptions off, parse() gives a discarded value for malformed text, and decode has
        // to agree on those rows as well.
        EXPECT_TRUE(testing_support::sameMessage(wire::decode(text), Json::parse(text, nullptr, false))) << text;
    }
}

TEST(WireFolders, SocketFoldersAreTheOwnersAlone) {
    auto phone = device::Device::boot();
    // Launching an app first means the folder is examined after the device has put it to use.
    phone.launch("Notes");
    auto perms = std::filesystem::status(phone.folder() / "var/run/wendlow").permissions();
    // The mask drops special bits such as set-group-id and leaves the nine ordinary ones, which
    // must be exactly 0700: everything for the owner, nothing for group or others.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

}  // namespace
