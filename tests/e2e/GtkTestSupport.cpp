/*
 * Drives the application on the GTK port under an X display for end-to-end tests. runUntil
 * interleaves GLib's main context with the main RunLoop, and every other helper waits through it:
 * page scripts, focus, screenshots and screen transitions. Pointer and key input goes to child
 * xdotool processes aimed at the main window's X id. Screenshots are read back through GdkTexture
 * into Cairo-ordered bytes, sampled at every third pixel, and compared shot against shot with
 * animated areas blacked out. GtkApp starts the program in a numbered home under one process-wide
 * temporary folder, and its destructor drains posted blocks before the port goes.
 */
#include "tests/e2e/GtkTestSupport.h"

#include <gdk/x11/gdkx.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "breathward/StartApplication.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"

namespace bwtest {

namespace {

// Every failure built here has code 0 and differs only in its text.
platform::Error failure(std::string description) {
    return platform::Error{0, std::move(description)};
}

// Runs a program to its end without a shell; its exit code.
int runProgram(const std::vector<std::string>& arguments) {
    // The child turns its own copy of the argument strings into a null-terminated argv, and execvp
    // searches PATH. If the exec fails, _exit(127) ends the child without running the parent's
    // exit handlers, so a missing xdotool shows up as status 127.
    pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that ends by a signal, rather than by exiting, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A picture's pixels in Cairo's layout: B, G, R, A in memory on a little-endian machine.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes;
};

platform::Result<Pixels> readPng(const std::filesystem::path& file) {
    GError* error = nullptr;
    // On failure GDK may or may not fill in the error, so the message falls back to "unreadable".
    GdkTexture* texture = gdk_texture_new_from_filename(file.c_str(), &error);
    if (!texture) {
        std::string reason = error ? error->message : "unreadable";
        if (error) g_error_free(error);
        return failure(file.string() + ": " + reason);
    }
    Pixels pixels;
    pixels.width = gdk_texture_get_width(texture);
    pixels.height = gdk_texture_get_height(texture);
    // Four bytes per pixel and a stride of exactly one row leave the rows packed: an 800 by 600
    // picture fills 1,920,000 bytes.
    pixels.bytes.resize(std::size_t(pixels.width) * pixels.height * 4);
    gdk_texture_download(texture, pixels.bytes.data(), std::size_t(pixels.width) * 4);
    g_object_unref(texture);
    return pixels;
}

// Where an animated image or a spinner plays in the main window: a screen with one (the
// measurement's loading circle) never holds still there.
std::vector<platform::ui::Rect> animatedAreas() {
    std::vector<platform::ui::Rect> areas;
    auto* app = platform::ui::Application::shared();
    if (!app) return areas;
    // A std::function rather than a bare lambda, because the visitor calls itself for each
    // subview.
    std::function<void(const platform::ui::View&)> visit = [&](const platform::ui::View& view) {
        // A hidden view is skipped together with its whole subtree.
        if (view.isHidden()) return;
        auto* image = dynamic_cast<const platform::ui::ImageView*>(&view);
        auto* spinner = dynamic_cast<const platform::ui::ActivityIndicatorView*>(&view);
        if ((image && image->animatedImage()) || (spinner && spinner->isAnimating()))
            areas.push_back(view.convertRectToView(view.bounds(), nullptr));
        for (const auto& subview : view.subviews()) visit(*subview);
    };
    for (const auto& window : app->windows()) {
        // Only windows at the normal level are searched.
        if (window->windowLevel() == platform::ui::kWindowLevelNormal) visit(*window);
    }
    return areas;
}

// The picture with the areas blacked out.
platform::Result<Pixels> readPngWithout(const std::filesystem::path& file,
                                        const std::vector<platform::ui::Rect>& areas) {
    auto read = readPng(file);
    // An unreadable file is passed on as its error, untouched.
    if (!read) return read;
    Pixels& pixels = read.value();
    for (const auto& area : areas) {
        // Edges round outward and are clamped to the picture, and right and bottom never fall
        // below left and top. An area from x 10.5 to 20.2 blacks out columns 10 through 20, 11
        // pixels.
        const int left = std::clamp(int(area.minX()), 0, pixels.width);
        const int right = std::clamp(int(std::ceil(area.maxX())), left, pixels.width);
        const int top = std::clamp(int(area.minY()), 0, pixels.height);
        const int bottom = std::clamp(int(std::ceil(area.maxY())), top, pixels.height);
        for (int y = top; y < bottom; ++y) {
            auto row = pixels.bytes.begin() + (std::size_t(y) * pixels.width + left) * 4;
            // All four bytes are zeroed, so two shots whose spinner stood at different angles
            // still compare equal.
            std::fill(row, row + std::size_t(right - left) * 4, 0);
        }
    }
    return read;
}

// Empty when there is no application, when the port is not a GtkPort, when there is no main
// window, or when the surface is not an X11 one; callers take empty to mean that no X window
// shows.
std::string xidOfMainWindow() {
    auto* app = platform::ui::Application::shared();
    auto* port = app ? dynamic_cast<platform::gtk::GtkPort*>(&app->port()) : nullptr;
    if (!port || !port->mainWindow()) return {};
    GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(port->mainWindow()));
    if (!surface || !GDK_IS_X11_SURFACE(surface)) return {};
    return std::to_string(gdk_x11_surface_get_xid(surface));
}

}  // namespace

bool openDisplay() {
    // The function-local static runs the initializer once. Later calls answer the first result and
    // never retry. The variables are set without overwriting, so values already in the environment
    // win, and they are set before GtkPort::initialize.
    static bool opened = [] {
        // No accessibility bus runs under Xvfb: looking for one only costs time.
        ::setenv("GTK_A11Y", "none", 0);
        ::setenv("NO_AT_BRIDGE", "1", 0);
        auto result = platform::gtk::GtkPort::initialize();
        if (!result) std::fprintf(stderr, "%s\n", result.error().description.c_str());
        return static_cast<bool>(result);
    }();
    return opened;
}

bool runUntil(const std::function<bool()>& done, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    auto& loop = platform::RunLoop::main();
    while (!done()) {
        // At the deadline the condition is asked once more, so one that came true during the last
        // turn still counts.
        if (std::chrono::steady_clock::now() >= deadline) return done();
        // Both loops get their turn: GLib's sources, then the run loop's due work.
        g_main_context_iteration(nullptr, FALSE);
        // A due time of zero means run loop work is waiting now.
        if (loop.nextDueIn() == 0) loop.runOnce();
        // The blocking iteration happens only when neither loop has anything ready. The 10 ms
        // timeout wakes it, so the condition and the deadline are checked again about that often,
        // even with no events.
        if (!g_main_context_pending(nullptr) && loop.nextDueIn() != 0) {
            // Nothing is ready: sleep in GLib's poll, which also watches the run loop's fd.
            GSource* wake = g_timeout_source_new(10);
            g_source_set_callback(
                wake, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(wake, nullptr);
            g_main_context_iteration(nullptr, TRUE);
            // The callback removes the source when it fires, but another source may wake the
            // iteration first, so it is destroyed here either way; unref then drops this
            // function's own reference.
            g_source_destroy(wake);
            g_source_unref(wake);
        }
    }
    return true;
}

platform::Result<void> clickAt(double x, double y, int button) {
    std::string window = xidOfMainWindow();
    if (window.empty()) return failure("no X window shows");
    // Coordinates are truncated to whole pixels. With --window, xdotool takes them relative to
    // that window. The move and the click are chained in one invocation.
    int status = runProgram({"xdotool", "mousemove", "--window", window, std::to_string(int(x)),
                             std::to_string(int(y)), "click", std::to_string(button)});
    if (status != 0) return failure("xdotool failed with " + std::to_string(status));
    return {};
}

platform::Result<void> dragBy(double x, double y, double dx, double dy) {
    std::string window = xidOfMainWindow();
    if (window.empty()) return failure("no X window shows");
    std::vector<std::string> command{"xdotool",
                                     "mousemove",
                                     "--window",
                                     window,
                                     std::to_string(int(x)),
                                     std::to_string(int(y)),
                                     "mousedown",
                                     "1"};
    // Five moves, each a further fifth of the way, between press and release. From (100, 100) with
    // dy 50, y runs 110, 120, 130, 140, 150.
    for (int step = 1; step <= 5; ++step) {
        for (const std::string& word :
             {std::string("mousemove"), std::string("--window"), window,
              std::to_string(int(x + dx * step / 5)), std::to_string(int(y + dy * step / 5))}) {
            command.push_back(word);
        }
    }
    command.push_back("mouseup");
    command.push_back("1");
    int status = runProgram(command);
    if (status != 0) return failure("xdotool failed with " + std::to_string(status));
    return {};
}

platform::Result<void> typeKeys(const std::string& text) {
    std::string window = xidOfMainWindow();
    if (window.empty()) return failure("no X window shows");
    // The window only has to exist: the keys go to whatever holds the focus, 20 ms apart.
    int status = runProgram({"xdotool", "type", "--delay", "20", text});
    if (status != 0) return failure("xdotool failed with " + std::to_string(status));
    return {};
}

platform::Result<void> pressKey(const std::string& key) {
    // No window is looked up here; the key goes to the current focus.
    int status = runProgram({"xdotool", "key", key});
    if (status != 0) return failure("xdotool failed with " + std::to_string(status));
    return {};
}

double PictureSummary::shareOf(unsigned rgb, int tolerance) const {
    // With no samples, the share is 0 rather than a division by zero.
    if (samples.empty()) return 0;
    auto channel = [](unsigned colour, int shift) { return int((colour >> shift) & 0xff); };
    std::size_t close = 0;
    for (unsigned sample : samples) {
        bool near = true;
        // A sample counts only if red, green and blue are each within the tolerance. Against
        // 0x336699 with tolerance 24, the sample 0x3A5080 differs by 7, 22 and 25, so it does not
        // count.
        for (int shift : {16, 8, 0}) {
            near &= std::abs(channel(sample, shift) - channel(rgb, shift)) <= tolerance;
        }
        close += near;
    }
    return double(close) / double(samples.size());
}

platform::Result<PictureSummary> summarizePng(const std::filesystem::path& file) {
    // A 1e6-square area is clamped down to the whole picture.
    return summarizePng(file, platform::ui::Rect{0, 0, 1e6, 1e6});
}

platform::Result<PictureSummary> summarizePng(const std::filesystem::path& file,
                                              const platform::ui::Rect& area) {
    auto read = readPng(file);
    if (!read) return read.error();
    const Pixels& pixels = read.value();
    PictureSummary summary;
    summary.width = pixels.width;
    summary.height = pixels.height;
    std::set<unsigned> colours;
    // The area is clamped to the picture. Sampling starts at its top-left corner and takes every
    // third pixel in both directions, so a 9 by 9 area gives 9 samples.
    const int left = std::max(0, int(area.minX())), top = std::max(0, int(area.minY()));
    const int right = std::min(summary.width, int(area.maxX()));
    const int bottom = std::min(summary.height, int(area.maxY()));
    for (int y = top; y < bottom; y += 3) {
        for (int x = left; x < right; x += 3) {
            const unsigned char* p = &pixels.bytes[(std::size_t(y) * summary.width + x) * 4];
            // Memory order B, G, R is repacked as 0xRRGGBB, with alpha dropped, to match the
            // shifts in shareOf.
            unsigned rgb = (unsigned(p[2]) << 16) | (unsigned(p[1]) << 8) | p[0];
            summary.samples.push_back(rgb);
            colours.insert(rgb);
        }
    }
    summary.distinctColours = int(colours.size());
    return summary;
}

platform::ui::ScriptResult Page::evaluate(const std::string& script, double seconds) {
    std::optional<platform::ui::ScriptResult> answer;
    // The callback fills the local optional by reference, and runUntil turns the loops until it
    // has done so.
    view_.evaluateJavaScript(script,
                             [&](const platform::ui::ScriptResult& result) { answer = result; });
    if (!runUntil([&] { return answer.has_value(); }, seconds))
        return failure("no answer to " + script);
    return *answer;
}

std::string Page::text(const std::string& script, double seconds) {
    auto answer = evaluate(script, seconds);
    if (!answer) return {};
    // Answers that are not strings, such as numbers or booleans, give empty text.
    auto* text = std::get_if<std::string>(&answer.value());
    return text ? *text : std::string();
}

bool Page::waitUntilLoaded() {
    return runUntil([&] {
        // The two strings are concatenated, so the check passes only for "function" followed by
        // "complete"; a page still defining setJson answers "undefinedcomplete".
        return text("typeof (window.setJson || window.setJson1) + document.readyState") ==
               "functioncomplete";
    });
}

bool Page::waitUntilFilled(const std::string& script, const std::string& expected) {
    return waitUntilLoaded() && runUntil([&] { return text(script) == expected; });
}

bool Page::waitForRepaint() {
    // First every image in the document must be complete; only then is the two-frame request made.
    bool loaded = runUntil([&] {
        return text(
                   "String(Array.prototype.every.call(document.images,"
                   "function(i){return i.complete;}))") == "true";
    });
    if (!loaded) return false;
    auto asked = evaluate(
        "window.bwPainted = false; requestAnimationFrame(function(){"
        "requestAnimationFrame(function(){ window.bwPainted = true; });}); 'asked'");
    return asked && runUntil([&] { return text("String(window.bwPainted)") == "true"; });
}

std::optional<platform::ui::Point> Page::centreOf(const std::string& selector) {
    // Layout is settled before measuring, so the view's frame on the surface is current.
    port_.settle();
    auto centre = text("(function(){var e=document.querySelector(" + jsString(selector) +
                       ");if(!e)return '';e.scrollIntoView({block:'center'});"
                       "var r=e.getBoundingClientRect();"
                       "return (r.left+r.width/2)+','+(r.top+r.height/2);})()");
    auto frame = port_.frameOnSurface(view_);
    double x = 0, y = 0;
    if (!frame || std::sscanf(centre.c_str(), "%lf,%lf", &x, &y) != 2) return std::nullopt;
    // Viewport coordinates are shifted by the web view's origin on the surface, the coordinates
    // that clickAt expects.
    return platform::ui::Point{frame->minX() + x, frame->minY() + y};
}

platform::Result<void> Page::click(const std::string& selector) {
    auto centre = centreOf(selector);
    if (!centre) return failure(selector + " is not on the page");
    return clickAt(centre->x, centre->y);
}

platform::Result<void> Page::waitForFocus(const std::string& selector) {
    auto element = "document.querySelector(" + jsString(selector) + ")";
    if (!runUntil(
            [&] { return text("String(document.activeElement === " + element + ")") == "true"; }))
        return failure(selector + " takes no focus");
    return {};
}

platform::Result<void> Page::typeInto(const std::string& selector, const std::string& typed) {
    // The order matters: click, wait for focus, select all, erase, wait until empty, type, then
    // wait for the value. Typing starts only once the field is empty, so the new text cannot mix
    // with what it held.
    if (auto clicked = click(selector); !clicked) return clicked;
    if (auto focused = waitForFocus(selector); !focused) return focused;
    auto element = "document.querySelector(" + jsString(selector) + ")";
    if (auto all = pressKey("ctrl+a"); !all) return all;
    if (auto erased = pressKey("BackSpace"); !erased) return erased;
    if (!runUntil([&] { return text(element + ".value").empty(); }))
        return failure(selector + " keeps what it held");
    if (auto keys = typeKeys(typed); !keys) return keys;
    if (!runUntil([&] { return text(element + ".value") == typed; }))
        return failure(selector + " does not hold what was typed");
    return {};
}

std::string jsString(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) {
        // Only quotes, backslashes and newlines are escaped. "it's" becomes 'it\'s'; other control
        // characters pass through as they are.
        if (c == '\'' || c == '\\') quoted += '\\';
        if (c == '\n') {
            quoted += "\\n";
            continue;
        }
        quoted += c;
    }
    return quoted + "'";
}

platform::Result<void> clickView(platform::gtk::GtkPort& port, const platform::ui::View& view) {
    // Settling first makes the frame reflect the latest layout before its midpoint is taken.
    port.settle();
    auto frame = port.frameOnSurface(view);
    if (!frame) return failure("the view does not show");
    return clickAt(frame->midX(), frame->midY());
}

platform::Result<void> saveSettledScreenshot(platform::gtk::GtkPort& port,
                                             const std::filesystem::path& file, double seconds) {
    std::optional<Pixels> last;
    // The outcome holds the reason the latest attempt failed, and that reason is what a timeout
    // returns.
    platform::Result<void> outcome = failure("the screen did not paint");
    bool settled = runUntil(
        [&] {
            auto saved = port.saveScreenshot(file);
            // A failed save turns into the summary's error, so one check covers both.
            auto picture = saved ? summarizePng(file) : saved.error();
            if (!picture) {
                outcome = picture.error();
                return false;
            }
            // Twenty or fewer distinct sampled colours count as a blank screen, so the shot is
            // taken again.
            if (picture.value().distinctColours <= 20) {
                outcome = failure("the screen is blank");
                return false;
            }
            // Animated areas are taken afresh for every shot, since spinners start and stop.
            auto now = readPngWithout(file, animatedAreas());
            if (!now) {
                outcome = now.error();
                return false;
            }
            bool still =
                last && last->width == now.value().width && last->bytes == now.value().bytes;
            last = std::move(now.value());
            if (!still) outcome = failure("the screen did not hold still");
            return still;
        },
        seconds);
    if (settled) return {};
    return outcome;
}

std::shared_ptr<platform::ui::ViewController> shownScreen(const platform::ui::Window& window) {
    auto shown = window.rootViewController();
    if (!shown) return nullptr;
    auto root = shown;
    // The presented chain is followed to its end, so the deepest presented screen wins over the
    // root.
    for (auto presented = root->presentedViewController(); presented;
         presented = presented->presentedViewController()) {
        shown = presented;
    }
    if (auto nav = std::dynamic_pointer_cast<platform::ui::NavigationController>(shown)) {
        if (auto top = nav->topViewController()) return top;
    }
    return shown;
}

GtkApp::GtkApp(platform::gtk::GtkPort::Options options,
               breathward::AppSettings::Environment environment,
               std::shared_ptr<platform::AudioInputBackend> audioInput) {
    // Both statics are shared by every GtkApp in the process, so each app gets its own numbered
    // home: root/1, root/2 and so on.
    static TemporaryFolder root{"bw-e2e"};
    static int made = 0;
    folder_ = root.path() / std::to_string(++made);
    std::filesystem::create_directories(folder_);
    auto config = folder_ / "breathward.conf";
    // The settings file holds only a comment line, so the settings start from their defaults.
    std::ofstream(config) << "# end-to-end test settings\n";
    // An empty environment is replaced by one with no variables, so the host's variables never
    // reach the settings.
    if (!environment) environment = environmentWith();
    auto context = breathward::AppContext::make(
        {(folder_ / "home").string(), BW_TEST_BUNDLE, config, environment, std::move(audioInput)});
    // A failed context throws, because a constructor cannot return a Result.
    if (!context) throw std::runtime_error(context.error().description);
    options.pageFolders.push_back((folder_ / "home" / "tmp" / "www").string());
    // The port is built before the application and the application before the delegate; the
    // destructor releases them in reverse.
    port_ = std::make_unique<platform::gtk::GtkPort>(options);
    application_ = std::make_unique<platform::ui::Application>(*port_);
    delegate_ = breathward::startApplication(*application_, std::move(context.value()));
}

GtkApp::~GtkApp() {
    // The application is told to terminate before its delegate and the application itself are
    // released.
    application_->terminate();
    delegate_.reset();
    application_.reset();
    // Blocks still posted run now, with no application, instead of in the next test.
    platform::RunLoop::main().runOnce();
    port_.reset();
}

breathward::AppSettings::Environment environmentWith(std::map<std::string, std::string> variables) {
    // The lambda owns the map. Any name not in it answers nullopt.
    return [variables = std::move(variables)](const std::string& name) {
        auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
}

void storeProfile(GtkApp& app, const std::string& profileJson, const std::filesystem::path& photo) {
    // The profile JSON goes into the user defaults under ProfileSetting. The photo is copied to
    // the delegate's path, creating folders as needed and replacing any earlier file.
    app.delegate().context().standardUserDefaults().set("ProfileSetting", profileJson);
    std::filesystem::path kept = app.delegate().profilePhotoPath();
    std::filesystem::create_directories(kept.parent_path());
    std::filesystem::copy_file(photo, kept, std::filesystem::copy_options::overwrite_existing);
}

std::shared_ptr<platform::ui::ViewController> waitForShownScreen(
    GtkApp& app, const std::function<bool(platform::ui::ViewController&)>& wanted, double seconds) {
    using platform::ui::ViewController;
    std::shared_ptr<ViewController> screen;
    runUntil(
        [&] {
            // The delegate's window is read again on each turn, so a window created after the wait
            // began is still found.
            auto window = app.delegate().window;
            screen = window ? shownScreen(*window) : nullptr;
            return screen && wanted(*screen) &&
                   screen->appearance() == ViewController::Appearance::appeared;
        },
        seconds);
    // After the wait the last screen seen is checked again, because runUntil also returns when
    // time runs out with a screen that does not match or has not fully appeared.
    if (!screen || !wanted(*screen) || screen->appearance() != ViewController::Appearance::appeared)
        return nullptr;
    // Layout is settled before the screen is handed back, so its views stay where a click will
    // land.
    app.port().settle();
    return screen;
}

}  // namespace bwtest
