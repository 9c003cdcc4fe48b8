// Respring: the device's killall backboardd ends SpringBoard and
// every app and starts SpringBoard again; apps come back when asked for.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <thread>

#include "DeviceFixture.h"

extern char** environ;

namespace {

using device::Json;
using namespace std::chrono_literals;

int pidOf(const device::Device& phone, const std::string& bundleId) {
    for (auto& p : phone.processes())
        if (p.bundleId == bundleId) return p.pid;
    return 0;
}

// Runs the device's own killall as a device process would: its executable
// inside the folder, the device named by the environment.
int runDeviceKillall(const device::Device& phone, const std::string& name) {
    const std::string exe = (phone.folder() / "var/jb/usr/bin/killall").string();
    std::vector<std::string> env{"WENDLOW_DEVICE_ROOT=" + phone.folder().string(), "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = "/var/jb/usr/bin/killall", arg1 = name;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(InstalledDevice, KillallBackboarddRespringsTheDevice) {
    auto springBoard = phone().springBoard();
    auto notes = phone().launch("Notes");
    auto messages = phone().launch("com.apple.MobileSMS");
    EXPECT_EQ(springBoard.call({{"cmd", "startup"}})["outcome"], "home screen not allowed");
    // The SpringBoard option, like the master switch, counts from the next start.
    phone().writeDefault("com.mavrello.wendlow", "springboardInjectionEnabled", true);
    ASSERT_EQ(runDeviceKillall(phone(), "backboardd"), 0);
    EXPECT_FALSE(notes.running());
    EXPECT_FALSE(messages.running());
    EXPECT_FALSE(springBoard.running());
    auto processes = phone().processes();
    ASSERT_EQ(processes.size(), 1u);
    EXPECT_EQ(processes[0].bundleId, "com.apple.springboard");
    EXPECT_NE(processes[0].pid, springBoard.info().pid);
    EXPECT_EQ(phone().springBoard().call({{"cmd", "startup"}})["outcome"], "full");
    // The device's log tells the story: the respring, and each process ending and starting.
    std::string log;
    for (auto& line : phone().logLines()) log += line + "\n";
    EXPECT_NE(log.find("launchd["), std::string::npos) << log;
    EXPECT_NE(log.find("respring"), std::string::npos) << log;
    EXPECT_NE(log.find("Notes[" + std::to_string(notes.info().pid) + "] ended by signal"), std::string::npos) << log;
    // Apps start again on demand.
    EXPECT_TRUE(phone().launch("Notes").call({{"cmd", "hello"}}).value("ok", false));
    // Other names end just those processes; unknown names are refused as killall refuses them.
    EXPECT_EQ(runDeviceKillall(phone(), "Notes"), 0);
    EXPECT_EQ(pidOf(phone(), "com.example.notes"), 0);
    EXPECT_EQ(runDeviceKillall(phone(), "NoSuchProcess"), 1);
}

TEST_F(InstalledDevice, RespringButtonOfThePaneRestartsTheUserInterface) {
    auto springBoard = phone().springBoard();
    auto notes = phone().launch("Notes");
    auto settings = phone().settings();
    settings.call({{"cmd", "settings.open"}});
    EXPECT_EQ(settings.call({{"cmd", "settings.state"}})["respringButtonShown"], false);
    EXPECT_FALSE(settings.call({{"cmd", "settings.respring"}}).value("ok", true));
    ASSERT_TRUE(settings.call({{"cmd", "settings.toggle"}, {"key", "enabled"}, {"value", false}}).value("ok", false));
    EXPECT_EQ(settings.call({{"cmd", "settings.state"}})["respringButtonShown"], true);
    // The button starts the device's killall backboardd through NSTask and does not wait for it;
    // Settings ends with the rest of the user interface, at times before its answer is out.
    Json tapped = settings.call({{"cmd", "settings.respring"}});
    ASSERT_TRUE(tapped.value("ok", false) || tapped.value("error", "") == "process closed the connection")
        << tapped.dump();
    // The supervisor tells when the new SpringBoard answers; nobody else of that name comes.
    auto back = phone().waitForProcess("SpringBoard", springBoard.info().pid, 10s);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pid, pidOf(phone(), "com.apple.springboard"));
    EXPECT_FALSE(phone().waitForProcess("SpringBoard", back->pid, 100ms));
    EXPECT_FALSE(springBoard.running());
    EXPECT_FALSE(notes.running());
    EXPECT_FALSE(settings.running());
    EXPECT_NE(pidOf(phone(), "com.apple.springboard"), 0);
    // The master switch, off now, reaches the apps that start after the respring.
    EXPECT_EQ(phone().launch("Notes").call({{"cmd", "startup"}})["outcome"], "switched off");
}

TEST_F(InstalledDevice, ExclusionChosenInThePaneReachesAppsAfterRespring) {
    auto notes = phone().launch("Notes");
    auto settings = phone().settings();
    settings.call({{"cmd", "settings.open"}});
    ASSERT_TRUE(settings.call({{"cmd", "settings.open-row"}, {"key", "blacklistedApps"}}).value("ok", false));
    Json toggled = settings.call({{"cmd", "settings.toggle"}, {"label", "Notes"}, {"value", true}});
    ASSERT_TRUE(toggled.value("ok", false)) << toggled.dump();
    auto list = phone().readDomain("com.mavrello.wendlow")["blacklistedApps"];
    EXPECT_NE(std::find(list.begin(), list.end(), "com.example.notes"), list.end()) << list.dump();
    EXPECT_EQ(notes.call({{"cmd", "startup"}})["outcome"], "full");  // running apps keep what they have
    phone().respring();
    EXPECT_EQ(phone().launch("Notes").call({{"cmd", "startup"}})["outcome"], "haptic only");
}

}  // namespace
