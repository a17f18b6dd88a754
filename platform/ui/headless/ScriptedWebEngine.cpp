/*
 * Stands in for a browser engine in headless tests. A navigation first goes to the view's policy
 * decision, and an allowed one starts a load. That load ends by an automatic or manual finish, by
 * failLoad, or by terminateWebProcess. A load generation counter ties each queued automatic finish
 * to the load that queued it, so a newer load, a failure or a termination retires the finish.
 * Callbacks queued on the main run loop hold only a weak pointer, so the engine must be owned by a
 * std::shared_ptr, and a destroyed engine drops its pending finishes and script completions.
 * Scripts are parsed as single calls and answered from a table when evaluateJavaScript is called,
 * then delivered on a later turn.
 */
#include "platform/ui/headless/ScriptedWebEngine.h"

#include <cctype>

#include "platform/core/RunLoop.h"

namespace platform::ui {

namespace {

// WebKitGTK's code for a script that failed.
constexpr int kScriptFailed = 699;

// A letter, '_' or '$' is allowed anywhere, and a digit only after the first character. The casts
// keep negative char values out of the <cctype> calls, where they would be undefined.
bool isIdentifierCharacter(char c, bool first) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$' ||
           (!first && std::isdigit(static_cast<unsigned char>(c)));
}

// "name(argument);" as its name and argument text; nothing for another script.
std::optional<std::pair<std::string, std::string>> parseCall(const std::string& script) {
    // Trims whitespace, then one trailing ';', then whitespace again, so "  f(1) ; " becomes
    // "f(1)". A second ';' stays, so the script is rejected as a call.
    std::size_t begin = 0;
    std::size_t end = script.size();
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (begin < end && isSpace(script[begin])) ++begin;
    while (end > begin && isSpace(script[end - 1])) --end;
    if (end > begin && script[end - 1] == ';') --end;
    while (end > begin && isSpace(script[end - 1])) --end;
    // Takes the longest identifier prefix; a script starting with a digit or '(' has none and is
    // no call.
    std::size_t nameEnd = begin;
    while (nameEnd < end && isIdentifierCharacter(script[nameEnd], nameEnd == begin)) ++nameEnd;
    if (nameEnd == begin) return std::nullopt;
    std::size_t open = nameEnd;
    while (open < end && isSpace(script[open])) ++open;
    // Requires '(' after the name, with spaces allowed between, and ')' as the last character
    // after it. For "f ()", open is 2 and end - 1 is 3, so the argument is empty; "f)" fails the
    // '(' test.
    if (open >= end || script[open] != '(' || script[end - 1] != ')' || end - 1 <= open) {
        return std::nullopt;
    }
    // The argument is everything between that '(' and the final ')', taken as it stands: "f( [1,
    // 2] )" gives " [1, 2] ".
    return std::pair{script.substr(begin, nameEnd - begin),
                     script.substr(open + 1, end - 1 - (open + 1))};
}

bool isSetJson(const std::string& name) {
    // A prefix test, since rfind from position 0 matches only at the start.
    if (name.rfind("setJson", 0) != 0) return false;
    // The rest must be digits, so setJson and setJson12 qualify, while setJsonX and setJson1a do
    // not.
    for (std::size_t i = 7; i < name.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
    }
    return true;
}

}  // namespace

ScriptedWebEngine::ScriptedWebEngine(WebEngineClient& client) : WebEngine(client) {}

// The outcome is dropped, so a view that refuses leaves currentURL_ and readAccessURL_ as they
// were.
void ScriptedWebEngine::loadFileURL(const std::string& url, const std::string& readAccessURL) {
    startNavigation(NavigationType::other, url, readAccessURL);
}

ScriptedWebEngine::Outcome ScriptedWebEngine::followLink(std::optional<std::string> url) {
    return startNavigation(NavigationType::linkActivated, std::move(url), std::nullopt);
}

ScriptedWebEngine::Outcome ScriptedWebEngine::navigate(std::optional<std::string> url) {
    return startNavigation(NavigationType::other, std::move(url), std::nullopt);
}

ScriptedWebEngine::Outcome ScriptedWebEngine::startNavigation(
    NavigationType type, std::optional<std::string> url, std::optional<std::string> readAccessURL) {
    // With no view to ask, the navigation is refused without a policy call.
    WebEngineClient* view = client();
    if (!view) return Outcome::cancelled;
    // Shared with the handler so that a decision made inside webEngineDecidePolicy shows in the
    // return value. A handler kept for later leaves this call returning pending.
    auto outcome = std::make_shared<Outcome>(Outcome::pending);
    std::weak_ptr<ScriptedWebEngine> weak = weak_from_this();
    // Holds a weak pointer, so a decision that arrives after the engine is gone records the
    // outcome but loads nothing.
    DecisionHandler handler([weak, outcome, url, readAccessURL](NavigationActionPolicy policy) {
        *outcome = policy == NavigationActionPolicy::allow ? Outcome::allowed : Outcome::cancelled;
        if (policy != NavigationActionPolicy::allow) return;
        if (auto self = weak.lock()) self->beginLoad(url, readAccessURL);
    });
    // The view gets the only handler: one it drops undecided cancels at once.
    view->webEngineDecidePolicy(NavigationAction{type, url}, std::move(handler));
    return *outcome;
}

void ScriptedWebEngine::beginLoad(const std::optional<std::string>& url,
                                  const std::optional<std::string>& readAccessURL) {
    // A navigation allowed without a URL changes no state and is not counted.
    if (!url) return;
    currentURL_ = url;
    // followLink and navigate pass no read access URL, so they keep the one from the last file
    // load.
    if (readAccessURL) readAccessURL_ = readAccessURL;
    loading_ = true;
    ++loads_;
    // Example: two loads begun in one turn take generations 1 and 2. The first queued finish then
    // sees 2 and does nothing, so loadCount is 2 and finishedLoadCount is 1.
    auto generation = ++loadGeneration_;
    // With automatic finishing off, the load stays open until finishLoad, failLoad or
    // terminateWebProcess.
    if (!automatic_) return;
    std::weak_ptr<ScriptedWebEngine> weak = weak_from_this();
    RunLoop::main().dispatch([weak, generation] {
        auto self = weak.lock();
        // A newer load replaces this one, which then never finishes.
        if (self && self->loadGeneration_ == generation) self->finishLoad();
    });
}

void ScriptedWebEngine::finishLoad() {
    // A manual finishLoad followed by the queued automatic finish counts only once.
    if (!loading_) return;
    loading_ = false;
    ++finishedLoads_;
    if (WebEngineClient* view = client()) view->webEngineDidFinishLoad();
}

void ScriptedWebEngine::failLoad(const Error& error) {
    if (!loading_) return;
    loading_ = false;
    // Retires the automatic finish still queued for this load.
    ++loadGeneration_;
    // A load with no recorded URL reports an empty one.
    if (WebEngineClient* view = client())
        view->webEngineDidFailLoad(currentURL_.value_or(""), error);
}

void ScriptedWebEngine::terminateWebProcess(WebProcessTermination reason) {
    // Unlike failLoad, this notifies the view whether or not a load is under way, and it keeps
    // currentURL_.
    loading_ = false;
    ++loadGeneration_;
    if (WebEngineClient* view = client()) view->webEngineWebProcessDidTerminate(reason);
}

void ScriptedWebEngine::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    // Recorded before parsing, so scripts() also lists scripts that fail to parse.
    scripts_.push_back(script);
    // The result is fixed here, so an answer set after this call does not change what the
    // completion receives.
    ScriptResult result = run(script);
    // Without a completion, the script still runs and still records its argument.
    if (!completion) return;
    std::weak_ptr<ScriptedWebEngine> weak = weak_from_this();
    RunLoop::main().dispatch(
        [weak, result = std::move(result), completion = std::move(completion)] {
            auto self = weak.lock();
            // A completion is dropped if the engine was destroyed or its view is gone by that
            // turn.
            if (self && self->client()) completion(result);
        });
}

ScriptResult ScriptedWebEngine::run(const std::string& script) {
    auto call = parseCall(script);
    if (!call) {
        return ScriptResult(
            Error{kScriptFailed, "SyntaxError: the test page runs only calls of one function"});
    }
    const auto& [name, argument] = *call;
    // Every parsed call records its argument, even one that then fails with a ReferenceError.
    lastArguments_.insert_or_assign(name, argument);
    // A test answer takes precedence over the built-in setJson result, so setAnswer can make
    // setJson fail.
    if (auto answer = answers_.find(name); answer != answers_.end()) return answer->second;
    if (isSetJson(name)) return ScriptResult(ScriptValue{});
    return ScriptResult(Error{kScriptFailed, "ReferenceError: Can't find variable: " + name});
}

// Returns nullopt for a function never called, and an empty string for one called as "()".
std::optional<std::string> ScriptedWebEngine::lastArgument(const std::string& function) const {
    auto it = lastArguments_.find(function);
    if (it == lastArguments_.end()) return std::nullopt;
    return it->second;
}

void ScriptedWebEngine::setAnswer(const std::string& function, ScriptResult answer) {
    // A later answer for the same function replaces the earlier one.
    answers_.insert_or_assign(function, std::move(answer));
}

}  // namespace platform::ui
