// PCXIMG_SCREEN: the accepted values and their combinations, and the
// message for everything else, in the library call and in a program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "monitor/monitor.h"
#include "tests/support/program_runner.h"

using namespace pcximg::pc;

namespace {

// Must match the message word for word, since both the library tests and the program test search
// for it.
constexpr const char ACCEPTED_LIST[] = "png:PATH, tty (tty:24, tty:256, tty:16), window, none or auto";

// Without a graphical display, so that "auto" and "window" cannot open one.
class ScreenSetting : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
    }
    // The setting outlives a call, so it is put back to "none" to keep one test's targets out of
    // the next.
    void TearDown() override { monitor_configure("none", "test"); }
};

TEST_F(ScreenSetting, AcceptedValues) {
    const char* values[] = {"none", "auto", "", "png:shot.png", "none,png:x.png", "png:one.png,png:two.png",
                            "auto,png:shot.png",
                            // the names as users type them
                            "NONE", "Auto", "TTY", "None,PNG:shot.png", "Png:x.png",
                            // the terminal view's colours, forced
                            "tty:24", "TTY:256", "tty:16,png:x.png"};
    for (const char* value : values) {
        ::testing::internal::CaptureStderr();
        // Standard error is captured anew for each value, so unexpected output is reported with
        // the value that caused it.
        EXPECT_EQ(monitor_configure(value, "test"), 1) << value;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << value;
    }
    // A null setting, which is what getenv returns for an unset variable, is accepted like the
    // empty string.
    EXPECT_EQ(monitor_configure(nullptr, "test"), 1);
}

TEST_F(ScreenSetting, RejectedValuesNameTheVariableAndTheAcceptedOnes) {
    // Near misses: empty items at the start, middle or end of the list, spaces that are not
    // trimmed, and a good item beside a bad one. "png:a,b" fails because the comma ends the path
    // and leaves "b" as an item of its own.
    const char* values[] = {"bogus",      "png:",  "png",        "png:a,b", "tty,",  ",none",     "none,,tty",
                            "none,bogus", " none", "window:big", "tty:",    "tty:8", "tty:24bit", "tty:256 "};
    for (const char* value : values) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(monitor_configure(value, "test"), 0) << value;
        const std::string message = ::testing::internal::GetCapturedStderr();
        // rfind from position 0 can match only at the start, so 0 means that the message begins
        // with this text.
        EXPECT_EQ(message.rfind("ERROR: PCXIMG_SCREEN=", 0), 0u) << message;
        // The space after the value shows that the whole setting is quoted as typed, not just the
        // item that failed.
        EXPECT_NE(message.find(std::string("PCXIMG_SCREEN=") + value + " "), std::string::npos) << message;
        EXPECT_NE(message.find(ACCEPTED_LIST), std::string::npos) << message;
        EXPECT_EQ(message.back(), '\n');
    }
}

TEST_F(ScreenSetting, WindowWithoutOneIsAnError) {
    ::testing::internal::CaptureStderr();
    // SetUp removed both display variables, so this request has to fail; the reason given depends
    // on whether window support was built in.
    EXPECT_EQ(monitor_configure("window", "test"), 0);
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(message.rfind("ERROR: PCXIMG_SCREEN=window", 0), 0u) << message;
#ifdef PCXIMG_HAVE_WINDOW
    EXPECT_NE(message.find("no window can be opened"), std::string::npos) << message;
#else
    EXPECT_NE(message.find("SDL2"), std::string::npos) << message;
#endif
}

TEST_F(ScreenSetting, AProgramEndsWithStatus2OnABadValue) {
    ProgramOptions options;
    // The first item is valid, so this also shows that one bad item stops the program before it
    // prints anything.
    options.environment = {{"PCXIMG_SCREEN", "tty,bogus"}};
    const ProgramRun run = run_program("hedrix", {"any.pcx"}, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "") << "nothing runs before the machine has booted";
    EXPECT_NE(run.err.find("ERROR: PCXIMG_SCREEN=tty,bogus "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(ACCEPTED_LIST), std::string::npos) << run.err;
}

} // namespace
