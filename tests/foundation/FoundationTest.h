// Shared pieces of the Foundation tests: a device folder per test, leak
// checks, and child processes (this test binary started again in a helper mode).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <plist/plist.h>

#include "DeviceFolder.h"
#include "Foundation/Foundation.h"
#include "objc/define.h"

// Runs `body` inside its own pool and expects the number of live objects to be
// unchanged afterwards.
inline void expectNoLeaks(const std::function<void()>& body) {
    // Shared objects made on first use are not leaks: make them first.
    { objc::AutoreleasePool warmUp; ns::number(true); ns::string("warm up"); }
    std::int64_t before = objc_liveObjectCount();
    {
        objc::AutoreleasePool pool;
        body();
    }
    EXPECT_EQ(objc_liveObjectCount(), before) << "objects leaked";
}

// The property list of `object`, as XML or as the binary form the phone also reads.
inline std::string plistBytes(id object, bool binary) {
    std::string xml;
    EXPECT_TRUE(ns::propertyListToXml(object, xml));
    if (!binary) return xml;
    plist_t root = nullptr;
    plist_from_memory(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(root);
    return out;
}

class FoundationTest : public ::testing::Test {
protected:
    testing_support::DeviceFolder device;
    objc::AutoreleasePool pool;
};

struct ChildResult {
    int exitCode = -1;
    std::string output;
};

// Starts this test binary again with `argv0` as its argument zero, `helper` as
// its mode (see HelperMain.cpp) and the given extra environment; waits and
// collects its standard output.
ChildResult runHelper(const std::string& argv0, const std::string& helper, const std::vector<std::string>& arguments = {},
                      const std::vector<std::pair<std::string, std::string>>& environment = {});

// Runs `body` in a forked child whose exit code is body's result (1 if it throws).
int runForked(const std::function<int()>& body);
int waitForChild(int pid);
int forkChild(const std::function<int()>& body);  // returns the pid

inline id str(const char* text) { return ns::string(text); }
