// A window run as a player has it: the program in a virtual X display
// (Xvfb), keys sent to its window (xdotool, through the X test extension)
// arrive as pad input in a --record file, and closing the window or pressing
// Escape ends the run with exit code 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/scratch_dir.h"
#include "e2e/launch.h"
#include "x_window.h"
#include "support/test_paths.h"

namespace VORUNDEL_TEST_FILE {

namespace {

// Generous: only a run that is stuck gets near it.
constexpr auto kPatience = std::chrono::minutes(5);

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Waits (polling) until `done` holds; false when the patience runs out first.
bool waitFor(const std::function<bool()>& done) {
    auto until = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

// A child process started with argv, its output to `log`, ended (if still
// running) when this goes away, and killed when the test program ends in any
// way (a crash, a timeout's kill) since it dies with its parent.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::string& log, const std::string& display) {
        pid_t parent = ::getpid();
        mPid = ::fork();
        if (mPid != 0) return;
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the parent ended before the line above
        int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        if (!display.empty()) ::setenv("DISPLAY", display.c_str(), 1);
        // Test machines have no sound card: SDL's audio goes nowhere.
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ~Child() {
        if (mPid > 0 && !mDone) {
            ::kill(mPid, SIGKILL);
            ::waitpid(mPid, nullptr, 0);
        }
    }
    // True once the process has ended; its exit code then in `code` (-1: a signal).
    bool ended(int* code) {
        if (!mDone) {
            int status = 0;
            if (::waitpid(mPid, &status, WNOHANG) != mPid) return false;
            mDone = true;
            mCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        *code = mCode;
        return true;
    }

private:
    pid_t mPid = -1;
    bool mDone = false;
    int mCode = 0;
};

// Runs an X client command line against the display; its standard output.
std::string xrun(const std::string& display, const std::string& command) {
    std::string out;
    FILE* p = ::popen(("DISPLAY=" + display + " " + command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    return out;
}

class WindowRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null"), 0)
            << "Xvfb and xdotool are missing: run scripts/setup";
        ASSERT_TRUE(e2etest::copyDemoDisc(mDir + "/disc"));
        // Xvfb picks a free display number and writes it to the pipe.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(fds[0]);
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        mXvfb = pid;
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        mDisplay = ":" + number;
    }
    void TearDown() override {
        if (mXvfb > 0) {
            ::kill(mXvfb, SIGTERM);
            ::waitpid(mXvfb, nullptr, 0);
        }
    }

    // Starts the game in a window (the demo's timeouts off, a limit of five
    // minutes of fields) and waits for its window.
    std::unique_ptr<Child> start(const std::string& extra, unsigned long* window) {
        std::vector<std::string> args;
        std::string runner = VORUNDEL_EMULATOR;
        if (!runner.empty()) args.push_back(runner);
        args.push_back(std::string(kTestBinaryDir) + "/vorundel");
        for (const char* a : {"--scale", "1", "--gs-threads", "1", "--frames", "15000", "--disc"}) args.push_back(a);
        args.push_back(mDir + "/disc");
        std::istringstream words(extra);
        for (std::string w; words >> w;) args.push_back(w);
        for (const char* a : {"--", "0", "0", "0", "0", "0"}) args.push_back(a);
        auto child = std::make_unique<Child>(args, mDir + "/log.txt", mDisplay);
        int code = 0;
        // The window the game draws in: SDL may make its first window again
        // when it sets up its renderer (another id), so the test waits for the
        // one whose title shows the fields drawn (set after a second of them).
        bool found = waitFor([&] {
            std::string id = xrun(mDisplay, "xdotool search --onlyvisible --name '^Vorundel - '");
            *window = std::strtoul(id.c_str(), nullptr, 10);
            return *window != 0 || child->ended(&code);
        });
        EXPECT_TRUE(found && *window) << "no window; the program said: " << readFile(mDir + "/log.txt");
        if (*window) xrun(mDisplay, "xdotool windowfocus --sync " + std::to_string(*window));
        return child;
    }

    // The record file's lines after the header.
    std::vector<std::string> recorded() {
        std::vector<std::string> lines;
        std::istringstream in(readFile(mDir + "/rec.txt"));
        for (std::string l; std::getline(in, l);)
            if (!l.empty() && l[0] != '#') lines.push_back(l);
        return lines;
    }
    // True when a recorded line (FRAME p0 ...) has exactly these controls.
    bool recordedLine(const std::string& controls) {
        for (const std::string& l : recorded()) {
            size_t at = l.find(" p0");
            if (at != std::string::npos && l.substr(at + 3) == controls) return true;
        }
        return false;
    }

    const scratchdir::Dir mWork{"e2e-window"};
    const std::string mDir = mWork.path();
    std::string mDisplay;
    pid_t mXvfb = -1;
};

TEST_F(WindowRun, KeysArePadInputAndClosingTheWindowExitsWith0) {
    unsigned long window = 0;
    auto game = start("--record " + mDir + "/rec.txt", &window);
    ASSERT_NE(window, 0u);
    int code = 0;
    // The play-mode screen's hold at boot, L2 + L3 + Start, with the left stick up.
    // Keys pressed before the game reads its window are lost, as a player's
    // would be: press them again every ten seconds until the record has them.
    auto holdUntil = [&](const char* keys, const char* line) {
        const std::string down = std::string("xdotool keydown ") + keys;
        xrun(mDisplay, down);
        int polls = 0;
        return waitFor([&] {
            if (recordedLine(line) || game->ended(&code)) return true;
            if (++polls % 100 == 0) xrun(mDisplay, down);
            return false;
        });
    };
    EXPECT_TRUE(holdUntil("e c Return i", " l2 l3 start ly=0")) << readFile(mDir + "/rec.txt");
    EXPECT_TRUE(recordedLine(" l2 l3 start ly=0")) << readFile(mDir + "/rec.txt");
    xrun(mDisplay, "xdotool keyup e c Return i");
    EXPECT_TRUE(holdUntil("v x", " circle r3"));
    EXPECT_TRUE(recordedLine(" circle r3")) << readFile(mDir + "/rec.txt");
    xrun(mDisplay, "xdotool keyup v x");

    ASSERT_TRUE(e2e::askWindowToClose(mDisplay, window));
    ASSERT_TRUE(waitFor([&] { return game->ended(&code); }));
    EXPECT_EQ(code, 0) << readFile(mDir + "/log.txt");
}

TEST_F(WindowRun, EscapeExitsWith0) {
    unsigned long window = 0;
    auto game = start("", &window);
    ASSERT_NE(window, 0u);
    xrun(mDisplay, "xdotool key Escape");
    int code = -2;
    // A press that reaches the window before the game reads its keys is
    // lost, as a player's would be: press again every ten seconds.
    int polls = 0;
    ASSERT_TRUE(waitFor([&] {
        if (game->ended(&code)) return true;
        if (++polls % 100 == 0) xrun(mDisplay, "xdotool key Escape");
        return false;
    }));
    EXPECT_EQ(code, 0) << readFile(mDir + "/log.txt");
}

}  // namespace

}  // namespace VORUNDEL_TEST_FILE
