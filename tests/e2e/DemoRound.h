#pragma once
// One whole round through the application's real window, as a person does it: register a
// profile and take the face photo with the camera, enter a flight on the home page, run the
// test on the measurement screen to the result page, then open the history. Every screen it
// passes is kept as a numbered screenshot. Shared by the demo program and the e2e test.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/GtkTestSupport.h"

namespace bwtest {

struct RoundOutcome {
    // The screenshots in the order taken; the step that failed, empty when none did.
    std::vector<std::filesystem::path> screenshots;
    std::string failure;
    // The result page's verdict ("good" or "bad" from its verdict card) and its message.
    std::string verdict;
    std::string resultMessage;
    std::string reading;
    // The screenshot taken while the measurement screen shows the camera, and what its face
    // frame's area shows.
    std::optional<std::filesystem::path> measurementShot;
    std::optional<PictureSummary> faceFrame;
    bool historyShown = false;
};

struct RoundInput {
    std::string lastName = "Sato";
    std::string firstName = "Hana";
    std::string employeeId = "E7001";
    std::string company = "Skyline Air";
    std::string flightNumber = "SK 101";
    std::string airport = "HND";
};

// Runs the round in the application; screenshots go into the folder.
RoundOutcome runRound(GtkApp& app, const std::filesystem::path& folder,
                      const RoundInput& input = {});

// A JPEG of a drawn face (head, hair, eyes, mouth on a plain wall) for the still-image camera.
bool drawFace(const std::filesystem::path& file);

}  // namespace bwtest
