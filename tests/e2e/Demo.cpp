// breathward-demo: the application in its real window on a display nobody watches (Xvfb), with
// the tester's recording as the microphone and a drawn face as the camera. It goes through a
// whole round as a person would, with real clicks and keys: registration with the face photo,
// a flight, the measurement, the result page and the history. It leaves a screenshot of every
// screen it passed, the console, and the home folder (records, photos, the folder store) in
// one folder, whose path it prints; it fails unless the result page showed and the record and
// the photo reached the store.
//
//     xvfb-run -a -s "-screen 0 1280x1024x24" breathward-demo TESTER.wav [FOLDER]

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/core/Console.h"
#include "tests/e2e/DemoRound.h"

namespace fs = std::filesystem;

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
    if (!bwtest::drawFace(face)) {
        std::fprintf(stderr, "breathward-demo: cannot draw the camera's face\n");
        return 1;
    }

    platform::OutputCapture console(platform::OutputCapture::Target::Console);
    bwtest::RoundOutcome outcome;
    std::vector<fs::path> records, photos;
    {
        bwtest::GtkApp app({}, bwtest::environmentWith(
                                   {{"BREATHWARD_AUDIO_INPUT_DEVICE", recording.string()},
                                    {"BREATHWARD_CAMERA_SOURCE", "still-image:" + face.string()}}));
        outcome = bwtest::runRound(app, folder);
        // The record and the test photo reach the folder store a moment after the result page.
        auto store = app.home() / "home" / "ObjectStore";
        auto collect = [&] {
            records.clear(), photos.clear();
            std::error_code error;
            for (fs::recursive_directory_iterator it(store, error), end; !error && it != end;
                 it.increment(error)) {
                // The objects, not their folders or the store's own notes beside them.
                auto path = it->path().generic_string();
                if (!it->is_regular_file() || path.find("/.content-types/") != std::string::npos)
                    continue;
                if (path.find("/check/csv/") != std::string::npos) records.push_back(it->path());
                if (path.find("/check/jpg/") != std::string::npos) photos.push_back(it->path());
            }
            return !records.empty() && !photos.empty();
        };
        if (outcome.failure.empty()) bwtest::runUntil(collect, 20);
        for (auto& file : records) file = fs::relative(file, app.home());
        for (auto& file : photos) file = fs::relative(file, app.home());
        fs::copy(app.home() / "home", folder / "home",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    std::ofstream(folder / "console.txt") << console.text();
    int status = 0;
    if (!outcome.failure.empty()) {
        std::fprintf(stderr, "breathward-demo: %s\n", outcome.failure.c_str());
        status = 1;
    } else {
        std::printf("the result page says: %s (%s)\n", outcome.verdict.c_str(),
                    outcome.resultMessage.c_str());
        for (const auto& file : records) std::printf("record: %s\n", file.c_str());
        for (const auto& file : photos) std::printf("photo: %s\n", file.c_str());
        if (records.empty() || photos.empty()) {
            std::fprintf(stderr, "breathward-demo: the record or the photo is not in the store\n");
            status = 1;
        }
    }
    std::printf("demo folder: %s\n", folder.c_str());
    return status;
}
