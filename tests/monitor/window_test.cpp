// The window under a virtual X server (Xvfb): its title names the program
// and the mode, a screenshot shows the picture enlarged by a whole factor,
// a key sent to it ends the program's wait, and closing it counts as a key;
// so does an X error once it is open (the server gone, the window destroyed
// by another client), while the end of standard input does not. A display
// server that accepts a connection and never answers cannot hang a program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#ifdef PCXIMG_HAVE_WINDOW
#include <dlfcn.h>

#include "monitor/sdl_library.h"
#endif

#include "dos_entry/console.h"
#include "pc/bios/bios.h"
#include "pc/bios/power_on.h"
#include "tests/monitor/monitor_fixture.h"
#include "tests/support/decode_picture.h"
#include "tests/support/kit_samples.h"
#include "tests/support/program_runner.h"
#include "tests/support/test_files.h"

using namespace pcximg::dos;
using namespace pcximg::pc;

namespace {

// Runs a program in a child process and judges it by its window and its exit status. WindowOnXvfb
// starts an X server of its own for each test, then either forks program_in_window, which puts the
// key it read into its exit status, or executes the real lumisk. The tests find the window by its
// title, act on it from outside and collect the result with program_status. The last test needs no
// Xvfb: SilentDisplay plays a server that only accepts connections, and lumisk is run against it.
constexpr const char WINDOW_TITLE[] = "test - mode 18";

bool executable(const char* path) { return access(path, X_OK) == 0; }

// A test pattern in mode 18: 16 vertical bars of the 16 pixel values, and a
// white square at the top left corner.
void draw_pattern() {
    // 80 bytes make a line and each byte holds 8 pixels, so a bar of 5 bytes is 40 pixels wide.
    // Byte column 37 gives value 7: planes 0, 1 and 2 get 0xFF and plane 3 gets 0x00.
    for (int y = 0; y < 480; ++y) {
        for (int column = 0; column < 80; ++column) {
            const int value = column / 5;
            for (int plane = 0; plane < 4; ++plane) {
                the_machine.ega_vga.planes[plane][y * 80 + column] = (value >> plane) & 1 ? 0xFF : 0x00;
            }
        }
    }
    // Two bytes on 16 lines, set in all four planes, give 16 x 16 pixels of value 15 over the bar
    // of value 0. The bars are the same on every line, so only this square would reveal a picture
    // shown upside down.
    for (int y = 0; y < 16; ++y) {
        for (int plane = 0; plane < 4; ++plane) {
            the_machine.ega_vga.planes[plane][y * 80] = 0xFF;
            the_machine.ega_vga.planes[plane][y * 80 + 1] = 0xFF;
        }
    }
}

// The program in the window: mode 18 with the pattern, a key wait, the
// start-up mode. Exit status: the key, or 200 + a failing step.
[[noreturn]] void program_in_window(bool close_itself) {
    machine_reset(CARD_VGA);
    if (!monitor_configure("window", "test")) {
        // _exit ends the forked child without running the exit handlers or flushing the stdio
        // buffers it inherited from the test process.
        _exit(201);
    }
    if (!bios_set_mode(18)) {
        _exit(202);
    }
    draw_pattern();
#ifdef PCXIMG_HAVE_WINDOW
    if (close_itself) {
        monitor_waiting_for_key(); // the window is up, and SDL2 loaded
        // RTLD_NOLOAD returns a handle only for a library that is already loaded, so the event
        // below goes to the same SDL2 instance that owns the window. This is why the wait is
        // announced first; otherwise the step could fail with 203.
        void* library = dlopen(SDL_LIBRARY_FILE, RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr) {
            _exit(203);
        }
        const auto window_from_id =
            reinterpret_cast<decltype(&SDL_GetWindowFromID)>(dlsym(library, "SDL_GetWindowFromID"));
        const auto window_id = reinterpret_cast<decltype(&SDL_GetWindowID)>(dlsym(library, "SDL_GetWindowID"));
        const auto push_event = reinterpret_cast<decltype(&SDL_PushEvent)>(dlsym(library, "SDL_PushEvent"));
        SDL_Window* window = nullptr;
        // The window's handle is not available here, so low ids are tried until SDL knows one of
        // them.
        for (Uint32 id = 0; id < 64 && window == nullptr; ++id) {
            window = window_from_id(id);
        }
        SDL_Event event = {};
        event.type = SDL_WINDOWEVENT;
        event.window.event = SDL_WINDOWEVENT_CLOSE;
        event.window.windowID = window != nullptr ? window_id(window) : 0;
        // The close event is queued before the key wait begins, and console_read_key then finds it
        // there.
        push_event(&event);
    }
#else
    (void)close_itself;
#endif
    const int key = console_read_key();
    bios_set_mode(the_machine.start_mode);
    monitor_close();
    _exit(key);
}

// Owns the server and at most one program at a time. A pid of -1 means there is nothing to signal
// or reap, and whoever reaps a process must set its pid back to -1.
class WindowOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef PCXIMG_HAVE_WINDOW
        GTEST_SKIP() << "built without SDL2";
#endif
        if (!executable("/usr/bin/Xvfb") || !executable("/usr/bin/xdotool")) {
            GTEST_SKIP() << "Xvfb or xdotool is missing";
        }
        // With -displayfd Xvfb picks a free display number itself and writes it, followed by a
        // newline, to this pipe. The number "12" becomes display ":12", so nothing has to guess a
        // free number or when the server is ready.
        int display_pipe[2];
        ASSERT_EQ(pipe(display_pipe), 0);
        server = fork();
        if (server == 0) {
            close(display_pipe[0]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(display_pipe[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // The parent must drop its copy of the write end, or the read below would never see the
        // end of the pipe if Xvfb fails to start.
        close(display_pipe[1]);
        std::string number;
        char c = 0;
        while (read(display_pipe[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(display_pipe[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display = ":" + number;
    }
    void TearDown() override {
        // TearDown also runs after a skip or a failed SetUp, when the pids are still -1. The
        // checks matter because kill with pid -1 signals every process the user may signal.
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
        }
    }
    // The real lumisk in the window, its standard input at its end at once,
    // as a program started from a desktop launcher has it.
    void start_lumisk() {
        input = -1;
        std::string picture;
        for (const KitSample& sample : make_kit_samples(folder.path)) {
            if (sample.mode == 18) {
                picture = sample.name;
            }
        }
        ASSERT_FALSE(picture.empty());
        const std::string path = program_path("lumisk");
        program = fork();
        if (program == 0) {
            const int nothing = open("/dev/null", O_RDONLY);
            dup2(nothing, STDIN_FILENO);
            setenv("DISPLAY", display.c_str(), 1);
            setenv("PCXIMG_SCREEN", "window", 1);
            // The picture is passed by its sample name, so the child first changes to the folder
            // the samples were made in.
            if (chdir(folder.path.c_str()) != 0) {
                _exit(126);
            }
            execl(path.c_str(), path.c_str(), picture.c_str(), "18", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    std::string window_of_lumisk() {
        const std::string search = "/usr/bin/xdotool search --sync --name '^lumisk - mode 18$'";
        std::string window;
        // With --sync xdotool blocks until a window matches, and timeout cuts each try to one
        // second. After 100 tries without a match the result is empty, which callers must check.
        for (int attempt = 0; attempt < 100 && window.empty(); ++attempt) {
            window = x_command("timeout 1 " + search);
        }
        // xdotool prints one window id per line; only the first is kept.
        return window.substr(0, window.find('\n'));
    }
    void start_program(bool close_itself) {
        input = -1;
        int keys[2];
        ASSERT_EQ(pipe(keys), 0);
        program = fork();
        if (program == 0) {
            // Standard input stays open and empty: only the window gives keys.
            dup2(keys[0], STDIN_FILENO);
            close(keys[0]);
            close(keys[1]);
            setenv("DISPLAY", display.c_str(), 1);
            program_in_window(close_itself);
        }
        close(keys[0]);
        // The write end stays open in the parent, so the child's standard input neither delivers a
        // byte nor reaches its end. program_status closes it once the program has ended.
        input = keys[1];
    }
    // The program's exit status, or -1 when it has not ended in time.
    int program_status(int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        while (waitpid(program, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                // On a timeout the program is left running and its pid kept, so a test can act on
                // it and ask again; TearDown kills it if it never ends.
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        program = -1;
        close(input);
        // An exit status is returned as it is; a death by signal gives 128 plus its number, so
        // SIGKILL (9) gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string x_command(const std::string& command) {
        return command_output("DISPLAY=" + display + " " + command + " 2>/dev/null");
    }
    pid_t server = -1;
    pid_t program = -1;
    int input = -1;
    std::string display;
    ScratchDir folder;
};

// Reads a number from NAME=value lines: "WIDTH=1280" with the name WIDTH gives 1280, and a missing
// name gives -1. The first match anywhere in the text counts, even inside a longer name.
int shell_value(const std::string& text, const std::string& name) {
    const size_t at = text.find(name + "=");
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size() + 1);
}

TEST_F(WindowOnXvfb, ShowsThePictureAndAKeyEndsTheWait) {
    start_program(false);
    const std::string search = std::string("/usr/bin/xdotool search --sync --name '^") + WINDOW_TITLE + "$'";
    std::string window;
    for (int attempt = 0; attempt < 100 && window.empty(); ++attempt) {
        window = x_command("timeout 1 " + search);
    }
    ASSERT_FALSE(window.empty()) << "no window titled " << WINDOW_TITLE;
    window = window.substr(0, window.find('\n'));

    // 640 x 480 enlarged twice fits the 1280 x 1024 screen.
    const std::string geometry = x_command("/usr/bin/xdotool getwindowgeometry --shell " + window);
    // A factor of 3 would need 1920 x 1440, so 2 is the largest whole factor that fits, giving
    // 1280 x 960.
    EXPECT_EQ(shell_value(geometry, "WIDTH"), 1280) << geometry;
    EXPECT_EQ(shell_value(geometry, "HEIGHT"), 960) << geometry;
    const int left = shell_value(geometry, "X");
    const int top = shell_value(geometry, "Y");

    // The program drew in its own process, so the test draws the same pattern in its own machine
    // to have a picture to compare with.
    machine_reset(CARD_VGA);
    ASSERT_EQ(bios_set_mode(18), 1);
    draw_pattern();
    auto expected = rendered();

    Bytes screen;
    int width = 0;
    int height = 0;
    bool matches = false;
    // The title can be found before the picture has been painted, so screenshots are repeated, 100
    // ms apart, until one matches.
    for (int attempt = 0; attempt < 50 && !matches; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(parse_pnm(x_command("/usr/bin/import -window root ppm:-"), &screen, &width, &height));
        matches = true;
        for (int y = 0; y < 960 && matches; ++y) {
            for (int x = 0; x < 1280 && matches; ++x) {
                // The screenshot covers the whole root window with three bytes per pixel, so the
                // window's position is added. With left 0, top 32 and width 1280, window pixel (3,
                // 5) is at (37 * 1280 + 3) * 3 = 142089 and must equal picture pixel (1, 2).
                const size_t at = (static_cast<size_t>(top + y) * width + left + x) * 3;
                const uint32_t shown = (uint32_t{screen[at]} << 16) | (uint32_t{screen[at + 1]} << 8) | screen[at + 2];
                matches = shown == pixel_at(*expected, x / 2, y / 2);
            }
        }
    }
    EXPECT_TRUE(matches) << "the screenshot is not the picture doubled";

    x_command("/usr/bin/xdotool key --window " + window + " space");
    EXPECT_EQ(program_status(10), ' ') << "the key did not end the wait";
}

TEST_F(WindowOnXvfb, ClosingTheWindowCountsAsAKey) {
    start_program(true);
    EXPECT_EQ(program_status(20), 0x1B) << "closing gives Esc";
}

// A program started without a terminal (standard input at its end) keeps
// showing its window until a key is typed into it.
TEST_F(WindowOnXvfb, TheEndOfInputDoesNotEndTheWaitWhileTheWindowIsOpen) {
    start_lumisk();
    const std::string window = window_of_lumisk();
    ASSERT_FALSE(window.empty()) << "no window";
    // Here -1 is the wanted result: the program is still waiting after two seconds. It remains
    // available for the key and the second call.
    EXPECT_EQ(program_status(2), -1) << "the end of the input ended the wait";
    x_command("/usr/bin/xdotool key --window " + window + " space");
    EXPECT_EQ(program_status(10), 0);
}

TEST_F(WindowOnXvfb, TheServerGoneEndsTheWaitAsAKey) {
    start_lumisk();
    ASSERT_FALSE(window_of_lumisk().empty()) << "no window";
    kill(server, SIGKILL);
    waitpid(server, nullptr, 0);
    // The server is already reaped, so TearDown must not signal its old pid.
    server = -1;
    EXPECT_EQ(program_status(10), 0) << "an X error must end the wait like closing the window";
}

// Any client may destroy any window; the program's next X request on it
// fails, and that ends the wait too.
TEST_F(WindowOnXvfb, AWindowDestroyedByAnotherClientEndsTheWaitAsAKey) {
    start_lumisk();
    const std::string window = window_of_lumisk();
    ASSERT_FALSE(window.empty()) << "no window";
    // Xlib is loaded at run time; the header only supplies the function types through decltype, so
    // these calls need no link to libX11.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(x11, nullptr);
    const auto open_display = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
    const auto destroy = reinterpret_cast<decltype(&XDestroyWindow)>(dlsym(x11, "XDestroyWindow"));
    const auto sync = reinterpret_cast<decltype(&XSync)>(dlsym(x11, "XSync"));
    const auto close_display = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
    Display* other = open_display(display.c_str());
    ASSERT_NE(other, nullptr);
    destroy(other, static_cast<Window>(std::stoul(window)));
    // XSync sends the buffered request and waits until the server has processed it, so the window
    // is gone before the program's end is timed.
    sync(other, False);
    close_display(other);
    EXPECT_EQ(program_status(10), 0) << "an X error must end the wait like closing the window";
}

// A display server that takes the connection and never answers: an
// abstract UNIX socket where the X library looks first for display :N.
struct SilentDisplay {
    int listener = -1;
    std::string display;
    std::thread acceptor;
    std::vector<int> accepted;
    std::atomic<bool> stopping = false;

    SilentDisplay() {
        listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The first number depends on the process id, which keeps parallel runs apart: pid 12345
        // starts at 4345. A number already in use makes bind fail and the next one is tried; if
        // none works, display stays empty.
        for (int number = 4000 + getpid() % 1000; number < 6000 && display.empty(); ++number) {
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            // sun_path[0] stays 0: a name in the abstract namespace, not a file.
            const int name_length =
                std::snprintf(address.sun_path + 1, sizeof address.sun_path - 1, "/tmp/.X11-unix/X%d", number);
            // In the abstract namespace every byte within the length belongs to the name, so the
            // length must be exact. For X4345 it is 2 for the family, 1 for the leading zero and
            // 20 characters, 23 in all on Linux.
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name_length);
            if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener, 8) == 0) {
                char name[16];
                std::snprintf(name, sizeof name, ":%d", number);
                display = name;
            }
        }
        acceptor = std::thread([this] {
            while (!stopping) {
                const int connection = accept(listener, nullptr, nullptr);
                if (connection >= 0) {
                    // Connections are kept open, since closing one would tell the client that the
                    // server is gone. Only this thread touches the list until the destructor has
                    // joined it, so it needs no lock.
                    accepted.push_back(connection);
                }
            }
        });
    }
    ~SilentDisplay() {
        // The order matters: the flag is set first, then shutdown wakes the blocked accept, and
        // the thread sees the flag and ends. The listener is closed only after the join, when
        // nothing uses it any more.
        stopping = true;
        shutdown(listener, SHUT_RDWR);
        acceptor.join();
        close(listener);
        for (const int connection : accepted) {
            close(connection);
        }
    }
};

TEST(SilentDisplayServer, AutoGoesOnWithoutAWindowAndWindowIsAnError) {
    SilentDisplay server;
    ASSERT_FALSE(server.display.empty());
    ScratchDir folder;
    std::string picture;
    for (const KitSample& sample : make_kit_samples(folder.path)) {
        if (sample.mode == 19) {
            picture = sample.name;
        }
    }
    ProgramOptions options;
    options.working_dir = folder.path;
    options.timeout_seconds = 30;
    for (const std::string screen : {"auto", "window"}) {
        SCOPED_TRACE(screen);
        // WAYLAND_DISPLAY is emptied so that a Wayland session on the machine running the test
        // does not offer another way to a window.
        options.environment = {{"DISPLAY", server.display}, {"WAYLAND_DISPLAY", ""}, {"PCXIMG_SCREEN", screen}};
        const auto start = std::chrono::steady_clock::now();
        const ProgramRun run = run_program("lumisk", {picture, "19"}, options);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 10.0) << "the silent server held the program";
        // With "auto" the missing window is no error and nothing may be printed; with "window" the
        // user asked for one, so the program must fail with status 2.
        if (screen == "auto") {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.status, 2);
#ifdef PCXIMG_HAVE_WINDOW
            EXPECT_EQ(run.err,
                      "ERROR: PCXIMG_SCREEN=window: no window can be opened (the display server does not "
                      "answer)\n");
#endif
        }
    }
}

} // namespace
