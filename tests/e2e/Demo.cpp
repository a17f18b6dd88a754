// breathward-demo: the application in its real window on a display nobody watches (Xvfb), with
// the tester's recording as the microphone and a drawn face as the camera. It goes through
// the screens as a person would, with real clicks, and leaves a screenshot of every screen it
// reaches, the console, and the home folder (records, photos, the folder store) in one folder,
// whose path it prints.
//
//     xvfb-run -a -s "-screen 0 1280x1024x24" breathward-demo TESTER.wav [FOLDER]

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "breathward/HomeViewController.h"
#include "platform/core/Console.h"
#include "platform/core/RunLoop.h"
#include "platform/media/Image.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/e2e/GtkTestSupport.h"

namespace fs = std::filesystem;
using namespace platform::ui;

namespace {

// A face the camera can show: a round head with eyes and a mouth on a plain wall.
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
            put(x, y, 205, 215, 225);
            if (inEllipse(x, y, 240, 600, 200, 140)) put(x, y, 60, 80, 140);           // shoulders
            if (inEllipse(x, y, 240, 300, 130, 170)) put(x, y, 236, 196, 164);         // face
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

class Demo {
public:
    Demo(bwtest::GtkApp& app, fs::path folder) : app_(app), folder_(std::move(folder)) {}

    // Waits for the screen to paint, then keeps it as NN-name.png.
    void screenshot(const std::string& name) {
        ++count_;
        auto file = folder_ / (std::to_string(count_ / 10) + std::to_string(count_ % 10) + "-" +
                               name + ".png");
        bwtest::runUntil(
            [&] {
                auto saved = app_.port().saveScreenshot(file);
                auto picture = saved ? bwtest::summarizePng(file) : saved.error();
                return picture && picture.value().distinctColours > 20;
            },
            10);
        std::printf("screen: %s\n", file.filename().c_str());
    }

    std::shared_ptr<NavigationController> navigation() {
        auto window = app_.delegate().window;
        return window
                   ? std::dynamic_pointer_cast<NavigationController>(window->rootViewController())
                   : nullptr;
    }

    bool clickPageElement(WebView& view, const std::string& selector) {
        std::optional<ScriptResult> answer;
        view.evaluateJavaScript(
            "(function(){var r=document.querySelector('" + selector +
                "').getBoundingClientRect();return (r.left+r.width/2)+','+(r.top+r.height/2);})()",
            [&](const ScriptResult& result) { answer = result; });
        if (!bwtest::runUntil([&] { return answer.has_value(); }) || !*answer) return false;
        auto* text = std::get_if<std::string>(&answer->value());
        auto frame = app_.port().frameOnSurface(view);
        double x = 0, y = 0;
        if (!text || !frame || std::sscanf(text->c_str(), "%lf,%lf", &x, &y) != 2) return false;
        return static_cast<bool>(bwtest::clickAt(frame->minX() + x, frame->minY() + y));
    }

private:
    bwtest::GtkApp& app_;
    fs::path folder_;
    int count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: breathward-demo TESTER.wav [FOLDER]\n");
        return 2;
    }
    fs::path recording = fs::absolute(argv[1]);
    fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "breathward-demo";
    fs::create_directories(folder);
    folder = fs::canonical(folder);
    if (!bwtest::openDisplay()) return 1;
    fs::path face = folder / "camera-face.jpg";
    if (!drawFace(face)) {
        std::fprintf(stderr, "breathward-demo: cannot draw the camera's face\n");
        return 1;
    }

    platform::OutputCapture console(platform::OutputCapture::Target::Console);
    int status = 0;
    {
        bwtest::GtkApp app({}, [&](const std::string& name) -> std::optional<std::string> {
            if (name == "BREATHWARD_AUDIO_INPUT_DEVICE") return recording.string();
            if (name == "BREATHWARD_CAMERA_SOURCE") return "still-image:" + face.string();
            return std::nullopt;
        });
        Demo demo(app, folder);
        auto home = demo.navigation() ? std::dynamic_pointer_cast<breathward::HomeViewController>(
                                            demo.navigation()->viewControllers().front())
                                      : nullptr;
        bool loaded =
            home && bwtest::runUntil([&] {
                std::optional<ScriptResult> state;
                home->webView->evaluateJavaScript("typeof getJson + document.readyState",
                                                  [&](const ScriptResult& r) { state = r; });
                bwtest::runUntil([&] { return state.has_value(); }, 5);
                auto* text = state && *state ? std::get_if<std::string>(&state->value()) : nullptr;
                return text && *text == "functioncomplete";
            });
        if (!loaded) {
            std::fprintf(stderr, "breathward-demo: the home page did not load\n");
            status = 1;
        } else {
            demo.screenshot("home");
            // Start a test as a person would; each screen that comes is kept.
            demo.clickPageElement(*home->webView, "#check");
            std::shared_ptr<ViewController> shown = home;
            bwtest::runUntil(
                [&] {
                    auto nav = demo.navigation();
                    auto top = nav->presentedViewController() ? nav->presentedViewController()
                                                              : nav->topViewController();
                    if (top == shown) return false;
                    shown = top;
                    return true;
                },
                10);
            if (auto alert = std::dynamic_pointer_cast<AlertController>(shown)) {
                demo.screenshot("alert");
                std::printf("the application says: %s %s\n", alert->title().c_str(),
                            alert->message().c_str());
            } else if (shown != home) {
                demo.screenshot("next-screen");
            }
        }
        fs::copy(app.home() / "home", folder / "home",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    std::ofstream(folder / "console.txt") << console.text();
    std::printf("demo folder: %s\n", folder.c_str());
    return status;
}
