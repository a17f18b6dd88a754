#include "tests/e2e/DemoRound.h"

#include <cstdio>
#include <fstream>

#include "breathward/AppDelegate.h"
#include "breathward/CameraViewController.h"
#include "breathward/HistoryViewController.h"
#include "breathward/HomeViewController.h"
#include "breathward/ResultViewController.h"
#include "breathward/UserRegistrationViewController.h"
#include "platform/foundation/FileManager.h"
#include "platform/media/Image.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/ImagePickerController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/VideoPreviewLayer.h"
#include "platform/ui/WebView.h"
#include "platform/ui/Window.h"

namespace bwtest {

namespace fs = std::filesystem;
using namespace platform::ui;

bool drawFace(const fs::path& file) {
    auto made = platform::Image::make(480, 640, platform::Image::PixelFormat::rgb);
    if (!made) return false;
    auto& image = *made;
    auto pixels = image.mutablePixels();
    auto put = [&](int x, int y, int r, int g, int b) {
        auto* p = &pixels[(std::size_t(y) * 480 + x) * 3];
        p[0] = std::uint8_t(r), p[1] = std::uint8_t(g), p[2] = std::uint8_t(b);
    };
    auto inEllipse = [](int x, int y, double cx, double cy, double rx, double ry) {
        double dx = (x - cx) / rx, dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1;
    };
    for (int y = 0; y < 640; ++y) {
        for (int x = 0; x < 480; ++x) {
            // A wall with a soft gradient, so that the picture has many colours as a photo has.
            put(x, y, 150 + x / 8, 170 + y / 16, 200 - x / 12);
            if (inEllipse(x, y, 240, 600, 200, 140)) put(x, y, 60, 80, 140);  // shoulders
            if (inEllipse(x, y, 240, 300, 130, 170))
                put(x, y, 236 - y / 20, 196 - y / 24, 164 - x / 30);                   // face
            if (inEllipse(x, y, 240, 170, 135, 70) && y < 200) put(x, y, 70, 50, 40);  // hair
            if (inEllipse(x, y, 190, 280, 18, 12) || inEllipse(x, y, 290, 280, 18, 12))
                put(x, y, 40, 40, 60);                                                 // eyes
            if (inEllipse(x, y, 240, 390, 50, 14) && y > 388) put(x, y, 170, 60, 60);  // mouth
        }
    }
    auto jpeg = image.jpegData(0.9);
    if (!jpeg) return false;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    return bool(out);
}

namespace {

// A failed step: the round stops there.
struct Stop {
    std::string why;
};

class Round {
public:
    Round(GtkApp& app, fs::path folder, RoundOutcome& outcome)
        : app_(app), folder_(std::move(folder)), outcome_(outcome) {}

    void run(const RoundInput& input) {
        auto home = expectScreen<breathward::HomeViewController>("the home screen");
        waitForPage(*home->webView, "the home page");
        screenshot("home", home->webView);

        // Register: the profile card opens the registration page.
        click(*home->webView, "a.profile-card");
        auto registration =
            expectScreen<breathward::UserRegistrationViewController>("the registration screen");
        waitForPage(*registration->webView, "the registration page");
        screenshot("registration", registration->webView);

        // The face photo through the camera's picker and its shutter.
        click(*registration->webView, "#take-picture");
        auto picker = expectScreen<ImagePickerController>("the camera's picker");
        auto preview = picker->previewLayer() ? picker->previewLayer()->preview() : nullptr;
        require(preview && runUntil([&] { return preview->currentFrame() != nullptr; }),
                "the picker shows no picture of the camera");
        screenshot("camera");
        clickView(*picker->shutterButton(), "the shutter");
        expectScreen<breathward::UserRegistrationViewController>("the registration screen");
        auto delegate = breathward::AppDelegate::shared();
        require(delegate && platform::FileManager::fileExists(delegate->profilePhotoPath()),
                "the picture was not kept as the profile photo");
        require(runUntil([&] {
                    return evaluate(*registration->webView,
                                    "(function(){var i=document.getElementById('photo');"
                                    "return String(i.complete && i.naturalWidth > 0);})()") ==
                           "true";
                }),
                "the registration page does not show the photo");

        // The form, filled through the page, then saved by a click on its save link.
        std::string fill = "(function(){var f=document.getElementById('profile-form');";
        for (const auto& [name, value] :
             std::vector<std::pair<std::string, std::string>>{{"last_name", input.lastName},
                                                              {"first_name", input.firstName},
                                                              {"shain_id", input.employeeId},
                                                              {"company", input.company},
                                                              {"gender", "male"},
                                                              {"language", "en"}}) {
            fill += "var e=f.elements['" + name + "'];e.value=" + jsString(value) +
                    ";e.dispatchEvent(new Event('input',{bubbles:true}));"
                    "e.dispatchEvent(new Event('change',{bubbles:true}));";
        }
        fill += "return 'filled';})()";
        require(evaluate(*registration->webView, fill) == "filled", "the form takes no input");
        screenshot("registration-filled", registration->webView);
        click(*registration->webView, "#save-user");
        auto saved = expectScreen<AlertController>("the registration's answer");
        require(saved->message() == "Registration successful",
                "registration answered: " + saved->message());
        screenshot("registered");
        require(static_cast<bool>(pressKey("Return")), "no key reaches the alert");
        expectScreen<breathward::UserRegistrationViewController>("the registration screen");

        // Back home, where the profile now shows; the flight is typed into its fields.
        click(*registration->webView, "a.back");
        expectScreen<breathward::HomeViewController>("the home screen");
        waitForPage(*home->webView, "the home page");
        require(runUntil([&] {
                    return evaluate(*home->webView,
                                    "document.getElementById('profile-name').textContent") != "";
                }),
                "the home page shows no profile");
        typeInto(*home->webView, "input[name=flight_number]", input.flightNumber);
        typeInto(*home->webView, "input[name=airport]", input.airport);
        screenshot("flight", home->webView);

        // The test: the measurement screen with the camera in its face frame.
        click(*home->webView, "#check");
        auto camera = expectScreen<breathward::CameraViewController>("the measurement screen");
        require(runUntil([&] { return camera->viewFace && !camera->viewFace->isHidden(); }, 60),
                "the tester never started measuring");
        require(app_.port().frameOnSurface(*camera->viewFace).has_value(),
                "the face frame does not show");
        // Where the screenshot has it: the window's content is drawn from its origin.
        Rect face = camera->viewFace->convertRectToView(camera->viewFace->bounds(), nullptr);
        // The camera's picture paints a moment after the frame shows.
        fs::path shot;
        runUntil(
            [&] {
                shot = screenshotFile("measurement");
                auto saved = app_.port().saveScreenshot(shot);
                auto area = saved ? summarizePng(shot, face) : saved.error();
                if (area) outcome_.faceFrame = area.value();
                return area && area.value().distinctColours > 50;
            },
            10);
        keep(shot);
        outcome_.measurementShot = shot;

        auto result = expectScreen<breathward::ResultViewController>("the result page", 90);
        waitForPage(*result->webView, "the result page");
        require(runUntil([&] {
                    outcome_.verdict = evaluate(
                        *result->webView,
                        "(function(){var v=document.getElementById('verdict').classList;"
                        "return v.contains('good')?'good':v.contains('bad')?'bad':'';})()");
                    return !outcome_.verdict.empty();
                }),
                "the result page shows no verdict");
        outcome_.resultMessage =
            evaluate(*result->webView, "document.getElementById('result-message').textContent");
        outcome_.reading =
            evaluate(*result->webView, "document.getElementById('result-brw').textContent");
        screenshot("result", result->webView);

        // The history, from the result page's tab.
        click(*result->webView, "a.tab[href='brw.app://history']");
        expectScreen<breathward::HistoryViewController>("the history");
        screenshot("history");
        outcome_.historyShown = true;
    }

private:
    static void require(bool holds, const std::string& why) {
        if (!holds) throw Stop{why};
    }

    static std::string jsString(const std::string& text) {
        std::string quoted = "'";
        for (char c : text) {
            if (c == '\'' || c == '\\') quoted += '\\';
            quoted += c;
        }
        return quoted + "'";
    }

    std::shared_ptr<NavigationController> navigation() {
        auto window = app_.delegate().window;
        return window
                   ? std::dynamic_pointer_cast<NavigationController>(window->rootViewController())
                   : nullptr;
    }

    // What a person sees on top: the last presented screen, else the stack's top.
    std::shared_ptr<ViewController> shownScreen() {
        auto nav = navigation();
        if (!nav) return nullptr;
        std::shared_ptr<ViewController> shown = nav->topViewController();
        for (auto presented = nav->presentedViewController(); presented;
             presented = presented->presentedViewController()) {
            shown = presented;
        }
        return shown;
    }

    template <typename Screen>
    std::shared_ptr<Screen> expectScreen(const std::string& what, double seconds = 20) {
        std::shared_ptr<Screen> screen;
        runUntil(
            [&] {
                screen = std::dynamic_pointer_cast<Screen>(shownScreen());
                return screen != nullptr;
            },
            seconds);
        require(screen != nullptr, what + " does not show");
        // Its transition has ended and it has been laid out.
        app_.port().settle();
        return screen;
    }

    std::string evaluate(WebView& view, const std::string& script) {
        std::optional<ScriptResult> answer;
        view.evaluateJavaScript(script, [&](const ScriptResult& result) { answer = result; });
        if (!runUntil([&] { return answer.has_value(); }, 10) || !*answer) return {};
        if (auto* text = std::get_if<std::string>(&answer->value())) return *text;
        return {};
    }

    void waitForPage(WebView& view, const std::string& what) {
        require(runUntil([&] {
                    return evaluate(view, "typeof setJson + document.readyState") ==
                           "functioncomplete";
                }),
                what + " does not load");
    }

    // A person's click on an element of a page.
    void click(WebView& view, const std::string& selector) {
        app_.port().settle();
        auto centre = evaluate(view, "(function(){var e=document.querySelector(\"" + selector +
                                         "\");if(!e)return '';e.scrollIntoView({block:'center'});"
                                         "var r=e.getBoundingClientRect();"
                                         "return (r.left+r.width/2)+','+(r.top+r.height/2);})()");
        auto frame = app_.port().frameOnSurface(view);
        double x = 0, y = 0;
        require(frame && std::sscanf(centre.c_str(), "%lf,%lf", &x, &y) == 2,
                selector + " is not on the page");
        require(static_cast<bool>(clickAt(frame->minX() + x, frame->minY() + y)),
                "no click reaches " + selector);
    }

    void clickView(const View& view, const std::string& what) {
        app_.port().settle();
        auto frame = app_.port().frameOnSurface(view);
        require(frame.has_value(), what + " does not show");
        require(static_cast<bool>(clickAt(frame->midX(), frame->midY())),
                "no click reaches " + what);
    }

    void typeInto(WebView& view, const std::string& selector, const std::string& text) {
        click(view, selector);
        require(runUntil([&] {
                    return evaluate(view,
                                    "String(document.activeElement === "
                                    "document.querySelector(\"" +
                                        selector + "\"))") == "true";
                }),
                selector + " takes no focus");
        require(static_cast<bool>(typeKeys(text)), "no keys reach " + selector);
        require(runUntil([&] {
                    return evaluate(view, "document.querySelector(\"" + selector + "\").value") ==
                           text;
                }),
                selector + " does not hold what was typed");
    }

    fs::path screenshotFile(const std::string& name) const {
        int number = count_ + 1;
        return folder_ /
               (std::to_string(number / 10) + std::to_string(number % 10) + "-" + name + ".png");
    }

    void keep(const fs::path& file) {
        ++count_;
        outcome_.screenshots.push_back(file);
        std::printf("screen: %s\n", file.filename().c_str());
        std::fflush(stdout);
    }

    // The page's web process has drawn what its document holds now, pictures included: two
    // animation frames after a change, the frame with it is on its way to the window.
    void waitForRepaint(WebView& page) {
        require(runUntil([&] {
                    return evaluate(page,
                                    "String(Array.prototype.every.call(document.images,"
                                    "function(i){return i.complete;}))") == "true";
                }),
                "the page's pictures do not load");
        evaluate(page,
                 "window.bwPainted = false; requestAnimationFrame(function(){"
                 "requestAnimationFrame(function(){ window.bwPainted = true; });}); 'asked'");
        require(runUntil([&] { return evaluate(page, "String(window.bwPainted)") == "true"; }),
                "the page does not paint");
    }

    // Waits for the screen (and the page in it, when one is given) to paint and to hold
    // still, then keeps it as NN-name.png: a screen fades in, and the web process hands its
    // frames to the window a little after the document has changed, so a screen is done
    // once two screenshots in a row agree.
    void screenshot(const std::string& name, const std::shared_ptr<WebView>& page = nullptr) {
        if (page) waitForRepaint(*page);
        auto file = screenshotFile(name);
        std::string last;
        bool painted = runUntil(
            [&] {
                auto saved = app_.port().saveScreenshot(file);
                auto picture = saved ? summarizePng(file) : saved.error();
                if (!picture || picture.value().distinctColours <= 20) return false;
                std::ifstream in(file, std::ios::binary);
                std::string now{std::istreambuf_iterator<char>(in), {}};
                bool still = now == last;
                last = std::move(now);
                return still;
            },
            10);
        require(painted, "the screen '" + name + "' did not paint");
        keep(file);
    }

    GtkApp& app_;
    fs::path folder_;
    RoundOutcome& outcome_;
    int count_ = 0;
};

}  // namespace

RoundOutcome runRound(GtkApp& app, const fs::path& folder, const RoundInput& input) {
    RoundOutcome outcome;
    try {
        Round(app, folder, outcome).run(input);
    } catch (const Stop& stop) {
        outcome.failure = stop.why;
    }
    return outcome;
}

}  // namespace bwtest
