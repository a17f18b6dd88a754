/*
 * Drives the application through one whole round: runRound builds a private Round and calls its
 * run method, which goes screen by screen through home, registration, camera picker, home again,
 * measurement, result and history, and catches the Stop that any failed step throws, storing its
 * reason as the outcome's failure. Every step expects the screen that the previous click opened,
 * so the steps only work in this order. Round shares the caller's outcome by reference and counts
 * the screenshots it keeps, which numbers them in the order taken. drawFace is separate: it paints
 * the portrait that the still-image camera shows and writes it as a JPEG.
 */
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

// Paints a 480 by 640 picture in layers, each later shape painting over the earlier ones: wall,
// shoulders, face, hair, eyes, mouth. It returns false when the image cannot be made, the JPEG
// cannot be encoded or the file cannot be written.
bool drawFace(const fs::path& file) {
    auto made = platform::Image::make(480, 640, platform::Image::PixelFormat::rgb);
    if (!made) return false;
    auto& image = *made;
    auto pixels = image.mutablePixels();
    auto put = [&](int x, int y, int r, int g, int b) {
        // Rows are stored one after another at 3 bytes per pixel, so pixel (10, 2) starts at (2 *
        // 480 + 10) * 3 = 2910.
        auto* p = &pixels[(std::size_t(y) * 480 + x) * 3];
        p[0] = std::uint8_t(r), p[1] = std::uint8_t(g), p[2] = std::uint8_t(b);
    };
    auto inEllipse = [](int x, int y, double cx, double cy, double rx, double ry) {
        // A point is inside when its offsets, scaled by the radii, have squares summing to at most
        // 1; the centre gives 0, and a point exactly one radius away on either axis gives 1.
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
            // The hair ellipse spans y 100 to 240, and y < 200 cuts it off above the eyes at y
            // 280, leaving a cap over the head.
            if (inEllipse(x, y, 240, 170, 135, 70) && y < 200) put(x, y, 70, 50, 40);  // hair
            if (inEllipse(x, y, 190, 280, 18, 12) || inEllipse(x, y, 290, 280, 18, 12))
                put(x, y, 40, 40, 60);                                                 // eyes
            // The mouth ellipse spans y 376 to 404; y > 388 keeps only its lower half, from 389
            // down.
            if (inEllipse(x, y, 240, 390, 50, 14) && y > 388) put(x, y, 170, 60, 60);  // mouth
        }
    }
    auto jpeg = image.jpegData(0.9);
    if (!jpeg) return false;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg->data()), std::streamsize(jpeg->size()));
    // The stream converts to false if the file did not open or the write failed, so a partial JPEG
    // is reported as a failure.
    return bool(out);
}

namespace {

// A failed step: the round stops there.
struct Stop {
    // Becomes the outcome's failure text in runRound.
    std::string why;
};

// Used once per round; every helper turns a failed wait or action into a thrown Stop, so run needs
// no checks of its own after each step.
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
        // The preview is null when the picker has no preview layer; require then fails at once,
        // without waiting for a frame.
        auto preview = picker->previewLayer() ? picker->previewLayer()->preview() : nullptr;
        require(preview && runUntil([&] { return preview->currentFrame() != nullptr; }),
                "the picker shows no picture of the camera");
        screenshot("camera");
        clickView(*picker->shutterButton(), "the shutter");
        // Once the shutter has been pressed the picker goes, and the registration screen must be
        // on top again.
        expectScreen<breathward::UserRegistrationViewController>("the registration screen");
        auto delegate = breathward::AppDelegate::shared();
        require(delegate && platform::FileManager::fileExists(delegate->profilePhotoPath()),
                "the picture was not kept as the profile photo");
        // complete together with a nonzero naturalWidth means the img element has decoded a real
        // picture; a broken image is complete but has a width of 0.
        require(runUntil([&] {
                    return evaluate(*registration->webView,
                                    "(function(){var i=document.getElementById('photo');"
                                    "return String(i.complete && i.naturalWidth > 0);})()") ==
                           "true";
                }),
                "the registration page does not show the photo");

        // The form, filled through the page, then saved by a click on its save link.
        std::string fill = "(function(){var f=document.getElementById('profile-form');";
        // Each value is passed through jsString, and both input and change events are fired, so
        // that the page's listeners see the values as though the person had typed them.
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
        // The script returns a known word, so any other text, such as an error, shows that the
        // form did not take the values.
        fill += "return 'filled';})()";
        require(evaluate(*registration->webView, fill) == "filled", "the form takes no input");
        screenshot("registration-filled", registration->webView);
        click(*registration->webView, "#save-user");
        auto saved = expectScreen<AlertController>("the registration's answer");
        // The alert's message must match exactly; any other message is reported word for word as
        // the failure.
        require(saved->message() == "Registration successful",
                "registration answered: " + saved->message());
        screenshot("registered");
        // Return goes to the alert's dialog; the expectScreen after it confirms that the alert has
        // gone and the registration screen is back on top.
        require(static_cast<bool>(pressKey("Return")), "no key reaches the alert");
        expectScreen<breathward::UserRegistrationViewController>("the registration screen");

        // Back home, where the profile now shows; the flight is typed into its fields.
        click(*registration->webView, "a.back");
        expectScreen<breathward::HomeViewController>("the home screen");
        waitForPage(*home->webView, "the home page");
        // The profile name's text is empty until the saved profile has reached the home page.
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
        // Allows up to 60 seconds for the face frame to exist and be visible.
        require(runUntil([&] { return camera->viewFace && !camera->viewFace->isHidden(); }, 60),
                "the tester never started measuring");
        require(app_.port().frameOnSurface(*camera->viewFace).has_value(),
                "the face frame does not show");
        // Where the screenshot has it: the window's content is drawn from its origin.
        Rect face = camera->viewFace->convertRectToView(camera->viewFace->bounds(), nullptr);
        // The camera's picture paints a moment after the frame shows.
        fs::path shot;
        // Each attempt rewrites the same file, because count_ only grows in keep. The last
        // attempt's file is kept even if the colour count never goes over 50 within the 10
        // seconds, and faceFrame holds the last summary that was read successfully.
        runUntil(
            [&] {
                shot = screenshotFile("measurement");
                auto saved = app_.port().saveScreenshot(shot);
                // A failed save puts the save's error into area, so the loop neither records a
                // summary nor stops.
                auto area = saved ? summarizePng(shot, face) : saved.error();
                if (area) outcome_.faceFrame = area.value();
                return area && area.value().distinctColours > 50;
            },
            10);
        keep(shot);
        outcome_.measurementShot = shot;

        // Allows up to 90 seconds for the result page, not the usual 20.
        auto result = expectScreen<breathward::ResultViewController>("the result page", 90);
        waitForPage(*result->webView, "the result page");
        require(runUntil([&] {
                    // The script answers 'good', 'bad' or '' from the verdict card's classes; the
                    // loop repeats until it gets a nonempty answer, which stays in the outcome.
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
    // Two overloads: one takes a plain condition, the other takes a Result and adds that result's
    // error description to the reason.
    static void require(bool holds, const std::string& why) {
        if (!holds) throw Stop{why};
    }
    static void require(const platform::Result<void>& done, const std::string& what) {
        if (!done) throw Stop{what + ": " + done.error().description};
    }

    // Waits for a screen of the given type to be on top, 20 seconds by default, and fails the
    // round if none appears.
    template <typename Screen>
    std::shared_ptr<Screen> expectScreen(const std::string& what, double seconds = 20) {
        auto screen = waitForScreen<Screen>(app_, seconds);
        require(screen != nullptr, what + " does not show");
        return screen;
    }

    std::string evaluate(WebView& view, const std::string& script) {
        return Page(app_.port(), view).text(script);
    }

    void waitForPage(WebView& view, const std::string& what) {
        require(Page(app_.port(), view).waitUntilLoaded(), what + " does not load");
    }

    void click(WebView& view, const std::string& selector) {
        require(Page(app_.port(), view).click(selector), "a click on " + selector);
    }

    void clickView(const View& view, const std::string& what) {
        require(bwtest::clickView(app_.port(), view), "a click on " + what);
    }

    void typeInto(WebView& view, const std::string& selector, const std::string& text) {
        require(Page(app_.port(), view).typeInto(selector, text), "typing into " + selector);
    }

    // Builds the name without changing count_; with count_ at 0 this gives 01-home.png, and at 11
    // it gives 12-name.png. Numbers from 100 up come out as three digits, for example 100.
    fs::path screenshotFile(const std::string& name) const {
        int number = count_ + 1;
        return folder_ /
               (std::to_string(number / 10) + std::to_string(number % 10) + "-" + name + ".png");
    }

    // Counts the kept file, records it in the outcome and prints its name at once, so output
    // follows the round as it goes.
    void keep(const fs::path& file) {
        ++count_;
        outcome_.screenshots.push_back(file);
        std::printf("screen: %s\n", file.filename().c_str());
        std::fflush(stdout);
    }

    // Waits for the screen (and the page in it, when one is given) to paint and to hold
    // still, then keeps it as NN-name.png.
    void screenshot(const std::string& name, const std::shared_ptr<WebView>& page = nullptr) {
        // Only a web page is waited on to repaint; native screens go straight to the settled
        // screenshot.
        if (page) require(Page(app_.port(), *page).waitForRepaint(), "the page does not paint");
        auto file = screenshotFile(name);
        require(saveSettledScreenshot(app_.port(), file), "the screen '" + name + "'");
        keep(file);
    }

    // The app and the outcome are references, so both must outlive the Round.
    GtkApp& app_;
    fs::path folder_;
    RoundOutcome& outcome_;
    // The number of screenshots kept so far.
    int count_ = 0;
};

}  // namespace

// On failure the outcome still holds everything filled in before the failing step. Exceptions
// other than Stop pass through to the caller.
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
