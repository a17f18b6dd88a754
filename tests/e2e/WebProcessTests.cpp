// The pages' web processes in WebKitGTK: a web process killed under a page leaves the page
// filled as before, and a page reads no local file outside its own folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "breathward/HomeViewController.h"
#include "breathward/ResultViewController.h"
#include "breathward/SettingViewController.h"
#include "platform/core/Console.h"
#include "platform/foundation/Json.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Storyboard.h"
#include "tests/e2e/DemoRound.h"
#include "tests/e2e/GtkTestSupport.h"

namespace {

using bwtest::GtkApp;
using bwtest::Page;
using bwtest::runUntil;
using bwtest::waitForScreen;
using testing::HasSubstr;

// The web processes that this program started (through bubblewrap), by their process ids.
std::set<pid_t> ownWebProcesses() {
    // Maps each process read from /proc to its parent, so a web process's ancestry can be walked
    // up afterwards; entries that vanish or cannot be parsed are skipped rather than failing the
    // test.
    std::map<pid_t, pid_t> parents;
    std::set<pid_t> web;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // Only all-digit names in /proc are processes; others are skipped before std::stoi, which
        // would throw on them.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = std::stoi(name);
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process that ended between the listing and this read has no stat line and is skipped.
        if (!std::getline(stat, line)) continue;
        // "pid (command) state ppid ...": the command may hold blanks and parentheses.
        auto close = line.rfind(')');
        if (close == std::string::npos) continue;
        char state = 0;
        int parent = 0;
        // Scanning from just after the last ')' reads the state letter and then the parent id; for
        // "42 (a) b) S 17 ..." this gives 'S' and 17, where the first ')' would have misread the
        // line.
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &parent) != 2) continue;
        parents[pid] = parent;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::string program;
        // cmdline separates arguments with NUL bytes, so reading up to the first NUL gives the
        // program path; comparing only its file name matches the web process wherever it is
        // installed.
        std::getline(cmdline, program, '\0');
        if (std::filesystem::path(program).filename() == "WebKitWebProcess") web.insert(pid);
    }
    std::set<pid_t> own;
    for (pid_t pid : web) {
        // Walks up the parent chain until it reaches this test process or falls to 1 or below; a
        // parent missing from the map reads as 0 through operator[] and ends the walk. Web
        // processes sit below an intermediate process, so checking only the direct parent would
        // miss them.
        for (pid_t up = parents[pid]; up > 1; up = parents[up]) {
            if (up == getpid()) {
                own.insert(pid);
                break;
            }
        }
    }
    return own;
}

class WebProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bwtest::openDisplay()) << "no display: run under xvfb-run";
    }

    // Kills the web processes under the page for real, then waits for a new document that
    // holds the same data again.
    static void killAndExpectRefilled(Page& page, const std::string& script,
                                      const std::string& expected) {
        // The page must show the expected value before the kill, so the refill checked below
        // replaces a filled page rather than one still loading.
        ASSERT_TRUE(page.waitUntilFilled(script, expected));
        // Marks the current document with a global; a reloaded document starts without it, which
        // is how the wait below tells the new document from the old.
        ASSERT_EQ(page.text("window.bwOldDocument = 'yes'"), "yes");
        const auto killed = ownWebProcesses();
        ASSERT_FALSE(killed.empty()) << "no web process of this program found";
        // Console output is captured from here on, so the message printed when the process ends
        // can be checked below.
        platform::OutputCapture console;
        for (pid_t pid : killed) ASSERT_EQ(::kill(pid, SIGKILL), 0);
        // Both conditions are needed: the missing marker shows a new document, and the script's
        // value shows it was filled again, not just loaded.
        ASSERT_TRUE(runUntil([&] {
            return page.text("typeof window.bwOldDocument") == "undefined" &&
                   page.text(script) == expected;
        })) << "the page did not come back filled";
        // The expected message names the page's URL, or "?" when the view reports none.
        const auto url = page.view().url().value_or("?");
        EXPECT_THAT(console.text(), HasSubstr("Error!: the web process of the page " + url +
                                              " ended: it crashed; loading the page again in "
                                              "0.5 s\n"));
        // None of the killed ids may still be among this program's web processes, so the page now
        // runs in a new one.
        for (pid_t pid : ownWebProcesses()) EXPECT_EQ(killed.count(pid), 0u);
    }
};

TEST_F(WebProcessTest, AKilledWebProcessLeavesTheHomeSettingsAndResultPagesFilled) {
    bwtest::TemporaryFolder folder{"bw-e2e-webprocess"};
    auto face = folder.path() / "face.jpg";
    ASSERT_TRUE(bwtest::drawFace(face));
    // The third sample recipient comes from the environment; the settings page shows it in its
    // third mail field, which is checked after that page's kill.
    GtkApp app({}, bwtest::environmentWith({{"BREATHWARD_SAMPLE_RECIPIENT_3", "c@crew.test"}}));
    bwtest::storeProfile(app,
                         platform::json::writeCompact({{"language", "en"},
                                                       {"theme", "white"},
                                                       {"last_name", "Sato"},
                                                       {"first_name", "Hana"},
                                                       {"shain_id", "E7001"}}),
                         face);

    auto home = waitForScreen<breathward::HomeViewController>(app);
    ASSERT_NE(home, nullptr);
    Page homePage(app.port(), *home->webView);
    killAndExpectRefilled(homePage, "document.getElementById('profile-name').textContent",
                          "Hana Sato");
    // The profile photo shows again too.
    ASSERT_TRUE(homePage.waitForRepaint());
    EXPECT_EQ(homePage.text("String(document.getElementById('profile-img').naturalWidth > 0)"),
              "true");

    // Following the tab bar link opens the settings screen, whose page gets its own kill and
    // refill check.
    ASSERT_TRUE(homePage.click(".tabbar a[href='brw.app://setting']"));
    auto setting = waitForScreen<breathward::SettingViewController>(app);
    ASSERT_NE(setting, nullptr);
    Page settingPage(app.port(), *setting->webView);
    killAndExpectRefilled(settingPage, "document.querySelector('#alert-form [name=mail3]').value",
                          "c@crew.test");

    // The result page as the measurement screen leaves it: its flight inputs are used up once
    // the page has them, and the page still shows them after its process died.
    app.delegate().inputFlightNumber = "SK 101";
    // The result controller comes from the storyboard and is pushed by hand, with the flight
    // number already set on the delegate before it loads.
    auto result = std::dynamic_pointer_cast<breathward::ResultViewController>(
        platform::ui::Storyboard("Main").instantiateViewController("ResultView"));
    ASSERT_NE(result, nullptr);
    result->measuredResult = "0.00";
    setting->navigationController()->pushViewController(result, false);
    ASSERT_EQ(waitForScreen<breathward::ResultViewController>(app), result);
    Page resultPage(app.port(), *result->webView);
    ASSERT_TRUE(resultPage.waitUntilFilled("document.getElementById('flight-number').textContent",
                                           "SK 101"));
    // The delegate's flight number is empty once the page has taken it, so the value seen after
    // the kill cannot come from reading the delegate again.
    ASSERT_EQ(app.delegate().inputFlightNumber, "");
    killAndExpectRefilled(resultPage, "document.getElementById('flight-number').textContent",
                          "SK 101");
    // The measured value set on the controller before the push must also survive the refill.
    EXPECT_EQ(resultPage.text("document.getElementById('result-brw').textContent"), "0.00");
}

TEST_F(WebProcessTest, APageReadsNoFileUnderLibraryWhileItsOwnPicturesShow) {
    bwtest::TemporaryFolder folder{"bw-e2e-sandbox"};
    auto face = folder.path() / "face.jpg";
    ASSERT_TRUE(bwtest::drawFace(face));
    GtkApp app;
    bwtest::storeProfile(app, R"({"last_name":"Sato","first_name":"Hana"})", face);
    // A picture and a text under Library/, beside the stored defaults and keys.
    auto library = app.home() / "home" / "Library";
    std::filesystem::create_directories(library);
    // A copy of the working face picture is used, so a refused load can only mean the page was
    // kept from the folder, not that the file was bad.
    std::filesystem::copy_file(face, library / "secret.jpg");
    std::ofstream(library / "secret.txt") << "not for pages";
    const std::string libraryURL = platform::ui::fileURLFromPath(library.string()).value();

    auto home = waitForScreen<breathward::HomeViewController>(app);
    ASSERT_NE(home, nullptr);
    Page page(app.port(), *home->webView);
    ASSERT_TRUE(page.waitUntilLoaded());
    // The control is established first: the page's own profile picture has loaded before any probe
    // runs.
    ASSERT_TRUE(page.waitForRepaint());
    EXPECT_EQ(page.text("String(document.getElementById('profile-img').naturalWidth > 0)"), "true");

    // Each way a script reads a file, at the file itself, relative to the page and with an
    // escaped step out of the page's folder; the control reads a picture of the page's own.
    const std::string script = R"JS(
window.bwReads = {};
function bwImage(name, url) {
  var image = new Image();
  image.onload = function () { bwReads[name] = 'read'; };
  image.onerror = function () { bwReads[name] = 'refused'; };
  image.src = url;
}
function bwFetch(name, url) {
  fetch(url).then(function (r) { return r.text(); })
    .then(function () { bwReads[name] = 'read'; }, function () { bwReads[name] = 'refused'; });
}
function bwRequest(name, url) {
  var request = new XMLHttpRequest();
  request.onload = function () { bwReads[name] = 'read'; };
  request.onerror = function () { bwReads[name] = 'refused'; };
  try { request.open('GET', url); request.send(); } catch (e) { bwReads[name] = 'refused'; }
}
bwImage('own picture', 'profile/profile.jpg?q=7');
bwImage('image', LIBRARY + '/secret.jpg');
bwImage('relative image', '../../Library/secret.jpg');
bwImage('escaped image', 'profile/..%2F..%2F..%2FLibrary/secret.jpg');
bwFetch('fetch', LIBRARY + '/secret.txt');
bwRequest('request', LIBRARY + '/secret.txt');
'started';
)JS";
    std::string withURL = script;
    // Each LIBRARY is replaced by the folder's file URL as a quoted JavaScript string; 7 is the
    // length of "LIBRARY", and the search starts again from the front after each replacement.
    for (auto at = withURL.find("LIBRARY"); at != std::string::npos; at = withURL.find("LIBRARY"))
        withURL.replace(at, 7, bwtest::jsString(libraryURL));
    // The script's last expression, 'started', is its value, showing it ran without throwing; the
    // reads themselves finish later.
    ASSERT_EQ(page.text(withURL), "started");
    // Each of the six probes records one outcome, on load or on error, so six keys mean every
    // probe has settled.
    ASSERT_TRUE(runUntil([&] { return page.text("String(Object.keys(bwReads).length)") == "6"; }));
    auto reads = platform::json::parseTextObject(page.text("JSON.stringify(bwReads)"));
    ASSERT_TRUE(reads);
    // Only the page's own picture may load; direct, relative and percent-escaped paths into the
    // folder, fetch and XMLHttpRequest must all be refused.
    EXPECT_EQ(*reads, (platform::json::TextObject{{"own picture", "read"},
                                                  {"image", "refused"},
                                                  {"relative image", "refused"},
                                                  {"escaped image", "refused"},
                                                  {"fetch", "refused"},
                                                  {"request", "refused"}}));
}

}  // namespace
