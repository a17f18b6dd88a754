// The application in its real window (Xvfb) through a kiosk's day, driven with real clicks:
//
//   round-trips N   home -> settings -> home N times after a warm-up; the memory (PSS, and
//                   private pages) of the program with its web processes and the program's
//                   WebKitSharedMemory mappings, per round trip
//   tests N         N whole tests (flight, measurement, result page, back home) after a
//                   warm-up; the memory per test
//   picker SOURCE   the image picker open on the camera (still or pattern) for two spans of
//                   10 s; the processor time the program spent, its busiest threads and the
//                   window's paints in each
//   stall SOURCE    the measurement screen opened and closed five times with the camera
//                   (still or pattern); the longest time the main loop did not turn
//
//     xvfb-run -a -s "-screen 0 1280x1024x24" bench_kiosk MODE ARG TESTER.wav

#include <dirent.h>
#include <gdk/x11/gdkx.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "Sensing/DecoderRecording.h"
#include "breathward/CameraViewController.h"
#include "breathward/HomeViewController.h"
#include "breathward/ResultViewController.h"
#include "breathward/SettingViewController.h"
#include "breathward/UserRegistrationViewController.h"
#include "platform/audio/ClockedAudioInput.h"
#include "platform/core/Console.h"
#include "platform/foundation/Json.h"
#include "platform/gtk/WebKitWebEngine.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/VideoPreviewLayer.h"
#include "platform/ui/Window.h"
#include "tests/e2e/DemoRound.h"
#include "tests/e2e/GtkTestSupport.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;
using bwtest::GtkApp;
using bwtest::Page;
using Clock = std::chrono::steady_clock;

// The application's console, shown when a run fails.
platform::OutputCapture* consoleLines = nullptr;

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "bench_kiosk: %s\n", why.c_str());
    if (consoleLines) {
        auto writes = consoleLines->writes();
        std::size_t from = writes.size() > 20 ? writes.size() - 20 : 0;
        for (std::size_t i = from; i < writes.size(); ++i)
            std::fprintf(stderr, "  console: %s\n", writes[i].c_str());
    }
    std::exit(1);
}

// ---- Memory, read from /proc as from outside ----

std::vector<int> descendantsOf(int root) {
    std::vector<std::pair<int, int>> parents;  // pid, ppid
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            int pid = std::atoi(entry->d_name);
            if (pid <= 0) continue;
            std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            auto close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            char state;
            int ppid;
            if (rest >> state >> ppid) parents.emplace_back(pid, ppid);
        }
        closedir(proc);
    }
    std::vector<int> found{root};
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (auto [pid, ppid] : parents)
            if (ppid == found[i]) found.push_back(pid);
    }
    return found;
}

// The sum of the given lines of a process's smaps_rollup, in kB.
long rollupKiB(int pid, std::initializer_list<std::string_view> keys) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long value;
    long sum = 0;
    while (rollup >> key) {
        if (std::find(keys.begin(), keys.end(), key) != keys.end() && rollup >> value) sum += value;
        rollup.ignore(4096, '\n');
    }
    return sum;
}

long pssKiB(int pid) { return rollupKiB(pid, {"Pss:"}); }

struct Memory {
    long programKiB = 0;
    long othersKiB = 0;  // the web, network and sandbox processes
    // Pages of one process only: a shared library's share in PSS changes whenever a process
    // that maps it (a spare web process) comes or goes, while these do not.
    long privateKiB = 0;
    int sharedMemoryMappings = 0;
    int webViews = 0;
    long totalKiB() const { return programKiB + othersKiB; }
};

Memory memoryNow() {
    Memory memory;
    for (int pid : descendantsOf(getpid())) {
        (pid == getpid() ? memory.programKiB : memory.othersKiB) += pssKiB(pid);
        memory.privateKiB += rollupKiB(pid, {"Private_Clean:", "Private_Dirty:"});
    }
    memory.webViews = platform::gtk::WebKitWebEngine::liveWebViews();
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        memory.sharedMemoryMappings += line.find("WebKitSharedMemory") != std::string::npos;
    return memory;
}

// Memory once the program has settled: what a screen that went left has been let go, and the
// web processes have checked their memory (every 5 s) since.
Memory settledMemory(GtkApp& app) {
    bwtest::runUntil([] { return false; }, 6);
    app.port().settle();
    return memoryNow();
}

void printProcesses() {
    for (int pid : descendantsOf(getpid())) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        std::printf("  %-24s %7.1f MB\n", name.c_str(), pssKiB(pid) / 1024.0);
    }
}

void printMemory(const char* what, const Memory& m) {
    std::printf(
        "%-28s program %7.1f MB, web processes %7.1f MB, total %7.1f MB (private %7.1f MB), "
        "WebKitSharedMemory mappings %d, web views %d\n",
        what, m.programKiB / 1024.0, m.othersKiB / 1024.0, m.totalKiB() / 1024.0,
        m.privateKiB / 1024.0, m.sharedMemoryMappings, m.webViews);
    std::fflush(stdout);
}

void printGrowth(const char* per, const Memory& from, const Memory& to, int count) {
    std::printf(
        "per %s over %d: program %+.1f kB, web processes %+.1f kB, total %+.1f kB (private "
        "%+.1f kB); WebKitSharedMemory mappings %+d in all\n",
        per, count, double(to.programKiB - from.programKiB) / count,
        double(to.othersKiB - from.othersKiB) / count,
        double(to.totalKiB() - from.totalKiB()) / count,
        double(to.privateKiB - from.privateKiB) / count,
        to.sharedMemoryMappings - from.sharedMemoryMappings);
}

// The tester's recording from its start for every measurement: one shared recording would be
// spent by the first test and leave every later one connecting for ever.
class RecordingPerMeasurement final : public platform::AudioInputBackend {
public:
    explicit RecordingPerMeasurement(fs::path recording) : recording_(std::move(recording)) {}

    platform::Result<std::unique_ptr<platform::AudioInputQueue>> createQueue(
        const platform::AudioStreamFormat& format, platform::AudioInputCallback callback,
        void* userData, platform::RunLoop& loop, const platform::RunLoopMode& mode) override {
        auto opened = sensing::openDecoderRecording(recording_.string());
        if (!opened) return opened.error();
        return platform::ClockedAudioBackend(std::move(opened.value()))
            .createQueue(format, callback, userData, loop, mode);
    }

private:
    fs::path recording_;
};

// ---- Driving the screens ----

template <typename Screen>
std::shared_ptr<Screen> expect(GtkApp& app, const char* what, double seconds = 30) {
    auto screen = bwtest::waitForScreen<Screen>(app, seconds);
    if (!screen) fail(std::string(what) + " does not show");
    return screen;
}

void click(GtkApp& app, platform::ui::WebView& view, const std::string& selector) {
    Page page(app.port(), view);
    if (!page.waitUntilLoaded()) fail("the page with " + selector + " does not load");
    if (auto clicked = page.click(selector); !clicked)
        fail("a click on " + selector + ": " + clicked.error().description);
}

// Clicks the link until the screen it leads to shows: a click that lands while the page still
// lays out is lost, as a person's would be.
template <typename Screen>
std::shared_ptr<Screen> follow(GtkApp& app, platform::ui::WebView& view, const std::string& link,
                               const char* what) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        click(app, view, link);
        if (auto screen = bwtest::waitForScreen<Screen>(app, 10)) return screen;
    }
    fail(std::string(what) + " does not show");
}

void roundTrip(GtkApp& app) {
    auto home = expect<breathward::HomeViewController>(app, "the home screen");
    auto settings = follow<breathward::SettingViewController>(
        app, *home->webView, ".tabbar a[href='brw.app://setting']", "the settings screen");
    home = follow<breathward::HomeViewController>(app, *settings->webView, ".topbar a.back",
                                                  "the home screen");
    if (!Page(app.port(), *home->webView).waitUntilLoaded()) fail("the home page does not load");
}

// The home page with the flight typed in, ready for its check link.
std::shared_ptr<breathward::HomeViewController> homeWithFlight(GtkApp& app) {
    auto home = expect<breathward::HomeViewController>(app, "the home screen");
    Page page(app.port(), *home->webView);
    if (!page.waitUntilLoaded()) fail("the home page does not load");
    for (auto [field, typed] : {std::pair{"input[name=flight_number]", "SK 101"},
                                std::pair{"input[name=airport]", "HND"}}) {
        if (auto done = page.typeInto(field, typed); !done)
            fail("the flight cannot be typed: " + done.error().description);
    }
    return home;
}

void wholeTest(GtkApp& app) {
    auto home = homeWithFlight(app);
    click(app, *home->webView, "#check");
    auto result = bwtest::waitForScreen<breathward::ResultViewController>(app, 90);
    if (!result) {
        auto shown = app.delegate().window ? bwtest::shownScreen(*app.delegate().window) : nullptr;
        fail(std::string("the result page does not show; on top: ") +
             (shown ? typeid(*shown).name() : "nothing"));
    }
    Page resultPage(app.port(), *result->webView);
    if (!bwtest::runUntil([&] {
            return !resultPage.text("document.getElementById('result-brw').textContent").empty();
        }))
        fail("the result page shows no reading");
    click(app, *result->webView, "a.done");
    expect<breathward::HomeViewController>(app, "the home screen");
}

std::string profile() {
    return platform::json::writeCompact({{"language", "en"},
                                         {"theme", "white"},
                                         {"last_name", "Sato"},
                                         {"first_name", "Hana"},
                                         {"shain_id", "E7001"},
                                         {"company", "Skyline Air"},
                                         {"branch", "Haneda"},
                                         {"gender", "female"}});
}

std::string cameraSource(const std::string& which, const fs::path& face) {
    if (which == "still") return "still-image:" + face.string();
    if (which == "pattern") return "test-pattern";
    fail("the camera is still or pattern, not " + which);
}

// Processor ticks of each thread of the program, by thread name.
std::map<std::string, long> threadTicks() {
    std::map<std::string, long> ticks;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            auto open = text.find('('), close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            std::string field;
            long utime = 0, stime = 0;
            for (int i = 3; i <= 15 && rest >> field; ++i) {
                if (i == 14) utime = std::atol(field.c_str());
                if (i == 15) stime = std::atol(field.c_str());
            }
            ticks[text.substr(open + 1, close - open - 1)] += utime + stime;
        }
        closedir(tasks);
    }
    return ticks;
}

void printBusiestThreads(const std::map<std::string, long>& before) {
    std::vector<std::pair<long, std::string>> spent;
    for (const auto& [name, ticks] : threadTicks()) {
        auto found = before.find(name);
        spent.emplace_back(ticks - (found == before.end() ? 0 : found->second), name);
    }
    std::sort(spent.rbegin(), spent.rend());
    const double perSecond = double(sysconf(_SC_CLK_TCK));
    for (std::size_t i = 0; i < spent.size() && i < 5 && spent[i].first > 0; ++i)
        std::printf("  thread %-16s %.2f s\n", spent[i].second.c_str(), spent[i].first / perSecond);
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A person's click at a point of the window, made by xdotool while the main loop keeps
// turning: the test support's clicks wait for xdotool with the loop stopped, which a stall
// meter would count as the program's own.
void clickTurning(GtkApp& app, double x, double y) {
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(app.port().mainWindow()));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) fail("no X window shows");
    const std::string window = std::to_string(gdk_x11_surface_get_xid(surface));
    const std::string px = std::to_string(int(x)), py = std::to_string(int(y));
    const char* argv[] = {"xdotool",  "mousemove", "--window", window.c_str(), px.c_str(),
                          py.c_str(), "click",     "1",        nullptr};
    GPid child = 0;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
                       nullptr, &child, &error)) {
        std::string why = error ? error->message : "unknown";
        g_clear_error(&error);
        fail("xdotool cannot start: " + why);
    }
    std::optional<int> status;
    g_child_watch_add(
        child,
        +[](GPid pid, gint wait, gpointer out) {
            *static_cast<std::optional<int>*>(out) = wait;
            g_spawn_close_pid(pid);
        },
        &status);
    if (!bwtest::runUntil([&] { return status.has_value(); }) ||
        !g_spawn_check_wait_status(*status, nullptr))
        fail("xdotool failed");
}

// The longest gap between turns of GLib's main loop, from a timer that asks to run every
// millisecond.
struct StallMeter {
    Clock::time_point last = Clock::now();
    double longest = 0;
    guint source = 0;

    StallMeter() {
        source = g_timeout_add_full(
            G_PRIORITY_HIGH, 1,
            +[](gpointer data) -> gboolean {
                auto* self = static_cast<StallMeter*>(data);
                auto now = Clock::now();
                self->longest = std::max(self->longest,
                                         std::chrono::duration<double>(now - self->last).count());
                self->last = now;
                return G_SOURCE_CONTINUE;
            },
            this, nullptr);
    }
    ~StallMeter() { g_source_remove(source); }
};

// Counts the paints of a window's frame clock while it lives.
struct PaintCounter {
    GdkFrameClock* clock;
    gulong handler;
    int count = 0;

    explicit PaintCounter(GtkWindow* window)
        : clock(gtk_widget_get_frame_clock(GTK_WIDGET(window))) {
        if (!clock) fail("the window does not paint");
        handler = g_signal_connect(clock, "paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                       ++static_cast<PaintCounter*>(self)->count;
                                   }),
                                   this);
    }
    ~PaintCounter() { g_signal_handler_disconnect(clock, handler); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: bench_kiosk round-trips N | tests N | picker still|pattern | "
                     "stall still|pattern   TESTER.wav\n");
        return 2;
    }
    const std::string mode = argv[1];
    const std::string argument = argv[2];
    const fs::path recording = fs::absolute(argv[3]);
    if (!bwtest::openDisplay()) return 1;
    bwtest::TemporaryFolder folder{"bw-kiosk-bench"};
    const fs::path face = folder.path() / "face.jpg";
    if (!bwtest::drawFace(face)) fail("cannot draw the camera's face");
    const std::string camera = mode == "picker" || mode == "stall" ? cameraSource(argument, face)
                                                                   : "still-image:" + face.string();

    platform::OutputCapture console(platform::OutputCapture::Target::Console);
    consoleLines = &console;
    // Whole tests each play the recording from its start; elsewhere it plays once.
    std::shared_ptr<platform::AudioInputBackend> audioInput;
    if (mode == "tests") audioInput = std::make_shared<RecordingPerMeasurement>(recording);
    GtkApp app({},
               bwtest::environmentWith({{"BREATHWARD_AUDIO_INPUT_DEVICE", recording.string()},
                                        {"BREATHWARD_CAMERA_SOURCE", camera}}),
               audioInput);
    bwtest::storeProfile(app, profile(), face);
    auto home = expect<breathward::HomeViewController>(app, "the home screen");
    if (!Page(app.port(), *home->webView).waitUntilLoaded()) fail("the home page does not load");

    if (mode == "round-trips" || mode == "tests") {
        const int count = std::max(1, std::atoi(argument.c_str()));
        const bool trips = mode == "round-trips";
        const int warmUp = trips ? 10 : 3;
        auto step = [&] { trips ? roundTrip(app) : wholeTest(app); };
        printMemory("at the start", settledMemory(app));
        for (int i = 0; i < warmUp; ++i) step();
        Memory from = settledMemory(app);
        printMemory("after the warm-up", from);
        for (int i = 1; i <= count; ++i) {
            step();
            if (i % std::max(1, count / 5) == 0 || i == count) {
                Memory now = settledMemory(app);
                std::string label = "after " + std::to_string(i);
                printMemory(label.c_str(), now);
                if (i == count) {
                    printGrowth(trips ? "round trip" : "test", from, now, count);
                    printProcesses();
                }
            }
        }
    } else if (mode == "picker") {
        auto home = expect<breathward::HomeViewController>(app, "the home screen");
        click(app, *home->webView, "a.profile-card");
        auto registration =
            expect<breathward::UserRegistrationViewController>(app, "the registration screen");
        click(app, *registration->webView, "#take-picture");
        auto picker = expect<platform::ui::ImagePickerController>(app, "the camera's picker");
        auto preview = picker->previewLayer() ? picker->previewLayer()->preview() : nullptr;
        if (!preview || !bwtest::runUntil([&] { return preview->currentFrame() != nullptr; }))
            fail("the picker shows no picture of the camera");
        bwtest::runUntil([] { return false; }, 2);
        // The window's paints tell the preview's drawing from the rest: the page under the
        // picker repaints by itself for a few seconds after it loads or the pointer moves.
        PaintCounter paints(app.port().mainWindow());
        for (const char* span : {"the first", "the next"}) {
            double cpu = cpuSeconds();
            auto threads = threadTicks();
            paints.count = 0;
            auto start = Clock::now();
            bwtest::runUntil([] { return false; }, 10);
            double wall = std::chrono::duration<double>(Clock::now() - start).count();
            std::printf(
                "picker open on the %s camera, %s 10 s: %.2f s of processor time in %.1f s, "
                "%d window paints\n",
                argument.c_str(), span, cpuSeconds() - cpu, wall, paints.count);
            printBusiestThreads(threads);
        }
    } else if (mode == "stall") {
        // The tester's recording gets no further than the connection within a visit.
        std::vector<double> stalls;
        for (int i = 0; i < 5; ++i) {
            auto home = homeWithFlight(app);
            app.port().settle();
            StallMeter meter;
            auto check = Page(app.port(), *home->webView).centreOf("#check");
            if (!check) fail("the check link is not on the page");
            clickTurning(app, check->x, check->y);
            auto measurement =
                expect<breathward::CameraViewController>(app, "the measurement screen");
            auto preview = measurement->cameraPreviewLayer;
            if (!preview || !bwtest::runUntil([&] { return preview->currentFrame() != nullptr; }))
                fail("the measurement screen shows no picture of the camera");
            // The back button on top: the connection overlay's while it shows, else the
            // screen's own.
            auto overlay = measurement->popView;
            auto back = overlay && !overlay->isHidden() && overlay->backButton
                            ? overlay->backButton
                            : measurement->backButton;
            if (!back) fail("the measurement screen has no back button");
            app.port().settle();
            auto frame = app.port().frameOnSurface(*back);
            if (!frame) fail("the back button does not show");
            clickTurning(app, frame->midX(), frame->midY());
            expect<breathward::HomeViewController>(app, "the home screen");
            bwtest::runUntil([] { return false; }, 0.5);
            stalls.push_back(meter.longest);
        }
        std::printf(
            "longest main-loop stall, measurement screen open and closed with the %s "
            "camera:",
            argument.c_str());
        for (double stall : stalls) std::printf(" %.1f ms", stall * 1000);
        std::printf(" (max %.1f ms)\n", *std::max_element(stalls.begin(), stalls.end()) * 1000);
    } else {
        fail("unknown mode " + mode);
    }
    return 0;
}
