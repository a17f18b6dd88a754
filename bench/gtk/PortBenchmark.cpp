// The application on the GTK port in a real X display (Xvfb), against the wall clock:
//  - start-up: from making the application to the home page's setJson, which its screen
//    sends once the page has finished loading;
//  - a page's setJson to its repaint: from the call to the moment the window next draws the
//    web view with what the web process painted;
//  - a whole test: the run loop's time from the end of the tester's last tone to the result
//    page's setJson. bench_app measures the same on the headless port in virtual time.
//
//     xvfb-run -a -s "-screen 0 1280x1024x24" bench/gtk/bench_gtk

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>

#include "bench/support/MarkedSource.h"
#include "breathward/CameraViewController.h"
#include "breathward/HomeViewController.h"
#include "breathward/ResultViewController.h"
#include "platform/audio/MemoryAudioSource.h"
#include "platform/core/Console.h"
#include "platform/media/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "tests/e2e/DemoRound.h"
#include "tests/e2e/GtkTestSupport.h"
#include "tests/support/DecoderState.h"
#include "tools/ToneSynth.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A console line that starts with the prefix has been written.
bool written(const platform::OutputCapture& console, const std::string& prefix) {
    for (const auto& line : console.writes()) {
        if (line.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

std::shared_ptr<breathward::HomeViewController> homeOf(bwtest::GtkApp& app) {
    auto window = app.delegate().window;
    auto nav = window ? std::dynamic_pointer_cast<platform::ui::NavigationController>(
                            window->rootViewController())
                      : nullptr;
    return nav ? std::dynamic_pointer_cast<breathward::HomeViewController>(
                     nav->viewControllers().front())
               : nullptr;
}

void BM_StartUpToHomePageData(benchmark::State& state) {
    if (!bwtest::openDisplay()) return state.SkipWithError("no display");
    for (auto _ : state) {
        platform::OutputCapture console;
        auto start = Clock::now();
        bwtest::GtkApp app;
        if (!bwtest::runUntil([&] { return written(console, "jsAction: setJson("); }, 30)) {
            return state.SkipWithError("the home page never took its data");
        }
        state.SetIterationTime(secondsSince(start));
    }
}
BENCHMARK(BM_StartUpToHomePageData)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SetJsonToRepaint(benchmark::State& state) {
    if (!bwtest::openDisplay()) return state.SkipWithError("no display");
    platform::OutputCapture console;
    bwtest::GtkApp app;
    auto home = homeOf(app);
    if (!home || !home->webView) return state.SkipWithError("no home page");
    bwtest::Page page(app.port(), *home->webView);
    if (!page.waitUntilLoaded() || !page.waitForRepaint())
        return state.SkipWithError("the home page does not load");
    app.port().settle();
    // The web view's paintable is invalidated each time the window draws the view anew.
    GtkWidget* view = app.port().widgetFor(*home->webView);
    GdkPaintable* drawn = gtk_widget_paintable_new(view);
    int draws = 0;
    g_signal_connect(
        drawn, "invalidate-contents",
        G_CALLBACK(+[](GdkPaintable*, gpointer count) { ++*static_cast<int*>(count); }), &draws);
    int round = 0;
    for (auto _ : state) {
        bwtest::runUntil([] { return false; }, 0.05);
        const int before = draws;
        auto start = Clock::now();
        home->webView->evaluateJavaScript("setJson({\"flight_number\":\"SK " +
                                          std::to_string(100 + ++round % 800) + "\"});");
        if (!bwtest::runUntil([&] { return draws > before; }, 5)) {
            g_object_unref(drawn);
            return state.SkipWithError("the page was not drawn again");
        }
        state.SetIterationTime(secondsSince(start));
    }
    g_object_unref(drawn);
}
BENCHMARK(BM_SetJsonToRepaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

// The last tone's end to the result page's setJson, on the run loop's (real) clock.
void BM_LastToneToResultPageData(benchmark::State& state) {
    if (!bwtest::openDisplay()) return state.SkipWithError("no display");
    bwtest::TemporaryFolder folder{"bw-bench-gtk"};
    auto face = folder.path() / "face.jpg";
    if (!bwtest::drawFace(face)) return state.SkipWithError("no camera picture");
    double total = 0;
    for (auto _ : state) {
        bwtest::resetDecoderState();

        // Ready, five seconds of blowing (the photo is taken 2.4 s in), then the reading.
        tools::ToneSynth synth;
        auto samples = synth.render("ABC" + std::string(25, ' ') + "A0A1A5B");
        auto tester = std::make_shared<platform::MemoryAudioSource>(samples);
        auto marked = std::make_shared<bwbench::MarkedSource>(tester);
        marked->markAfter(samples.size() - synth.samplesFor(synth.options().gapMs));
        platform::OutputCapture console;
        bwtest::GtkApp app(
            {},
            bwtest::environmentWith({{"BREATHWARD_CAMERA_SOURCE", "still-image:" + face.string()}}),
            std::make_shared<platform::ClockedAudioBackend>(marked));
        bwtest::storeProfile(app, R"({"shain_id":"E123","last_name":"Yamada"})", face);
        auto home = homeOf(app);
        if (!home || !home->webView) return state.SkipWithError("no home page");
        bwtest::Page page(app.port(), *home->webView);
        if (!page.waitUntilLoaded()) return state.SkipWithError("the home page does not load");
        if (!page.evaluate(R"(setJson({"flight_number":"SK 101","airport":"HND"}); 1)") ||
            !page.evaluate("document.getElementById('check').click(); 1")) {
            return state.SkipWithError("the home page takes no flight");
        }
        double shownAt = -1;
        bool shown = bwtest::runUntil(
            [&] {
                if (written(console, "jsAction: setJson({\"airport\":\"HND\",\"branch\"")) {
                    shownAt = platform::RunLoop::main().now();
                    return true;
                }
                return false;
            },
            60);
        if (!shown || marked->markedAt < 0) return state.SkipWithError("no result page");
        const double latency = shownAt - marked->markedAt;
        total += latency;
        state.SetIterationTime(latency);
    }
    state.counters["last_tone_to_result_s"] =
        benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LastToneToResultPageData)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
