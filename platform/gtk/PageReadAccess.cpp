/*
 * Keeps the folders that pages may read and turns them into one WebKit content filter on a shared
 * content manager. allow adds a folder and bumps a generation count. whenReady answers at once
 * when the filter compiled for the current generation is in place; otherwise it queues the
 * callback and starts compile. compile saves the rules to a store in a fresh temporary folder. Its
 * completion installs the filter, or compiles again if grants arrived meanwhile, and finish then
 * hands the outcome to every queued callback.
 */
#include "platform/gtk/PageReadAccess.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <filesystem>

#include "platform/ui/WebView.h"

namespace platform::gtk {

namespace {

constexpr const char* kFilterName = "pages";

// The URL as a content blocker pattern that matches it literally, inside a JSON string.
std::string literalPattern(const std::string& url) {
    std::string pattern;
    for (char c : url) {
        if (std::string_view(".*+?^$()[]{}|\\").find(c) != std::string_view::npos) {
            // The pattern's backslash, escaped once more for JSON.
            pattern += "\\\\";
        } else if (c == '"') {
            pattern += '\\';
        }
        pattern += c;
    }
    return pattern;
}

}  // namespace

PageReadAccess& PageReadAccess::shared() {
    static PageReadAccess access;
    return access;
}

void PageReadAccess::allow(const std::string& folder) {
    // An empty or already granted folder changes nothing, so repeating a grant does not force a
    // recompile.
    if (folder.empty() || std::find(folders_.begin(), folders_.end(), folder) != folders_.end())
        return;
    folders_.push_back(folder);
    ++generation_;
}

WebKitUserContentManager* PageReadAccess::contentManager() {
    // Made once on first use, so every page view shares the same filters.
    if (!manager_) manager_ = webkit_user_content_manager_new();
    return manager_;
}

std::string PageReadAccess::rules(const std::vector<std::string>& folders) {
    // The rules apply in order. The first blocks every file URL, each granted folder's rule lifts
    // the earlier blocks for URLs that start with that folder, and the last blocks again any file
    // URL containing %2e or %2f, even inside a granted folder.
    std::string json = R"([{"trigger":{"url-filter":"^file:"},"action":{"type":"block"}})";
    for (const auto& folder : folders) {
        auto granted = ui::fileURLFromPath(folder);
        if (!granted) continue;  // a folder with no absolute form grants nothing
        std::string url = *granted;
        // The trailing slash keeps a grant of /data/pages from also matching /data/pages-other.
        if (url.back() != '/') url += '/';
        json +=
            R"(,{"trigger":{"url-filter":"^)" + literalPattern(url) +
            R"(","url-filter-is-case-sensitive":true},"action":{"type":"ignore-previous-rules"}})";
    }
    // A file URL's path is decoded before the file is opened: an escaped dot or slash could
    // step out of a granted folder.
    json += R"(,{"trigger":{"url-filter":"^file:.*%2[ef]"},"action":{"type":"block"}}])";
    return json;
}

void PageReadAccess::whenReady(std::function<void(const Result<void>&)> callback) {
    // A filter counts as current only when it was compiled for the latest generation, so a grant
    // made after it makes callers wait for a new one.
    if (ready_ && compiledGeneration_ == generation_) {
        callback({});
        return;
    }
    waiting_.push_back(std::move(callback));
    // While a compilation is under way the callback only waits; that compilation's completion
    // either finishes or compiles again.
    if (!compiling_) compile();
}

void PageReadAccess::compile() {
    GError* error = nullptr;
    char* folder = g_dir_make_tmp("bw-page-filter-XXXXXX", &error);
    // Without a store folder, the waiting callbacks get the error at once, and compiling_ stays
    // false so a later whenReady tries again.
    if (!folder) {
        Error failed{0, std::string("no folder for the page filter: ") + error->message};
        g_error_free(error);
        finish(failed);
        return;
    }
    compiling_ = true;
    struct Pending {
        std::string folder;
        unsigned generation;
    };
    // The record lives on the heap because it must outlive this call. It carries the folder to
    // delete and the generation the rules were built from, and the completion takes ownership of
    // it.
    auto* pending = new Pending{folder, generation_};
    g_free(folder);
    WebKitUserContentFilterStore* store =
        webkit_user_content_filter_store_new(pending->folder.c_str());
    std::string json = rules(folders_);
    // g_bytes_new copies the text, so json may go when this returns; this reference is dropped
    // once the save has been started.
    GBytes* bytes = g_bytes_new(json.data(), json.size());
    webkit_user_content_filter_store_save(
        store, kFilterName, bytes, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            WebKitUserContentFilter* filter = webkit_user_content_filter_store_save_finish(
                WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
            // The store made in compile is released here, after its save has finished.
            g_object_unref(source);
            // The compiled filter stays mapped in memory; its file is not needed any more.
            std::error_code ignored;
            std::filesystem::remove_all(pending->folder, ignored);
            auto& self = shared();
            // compiling_ is cleared before either path, so both the recompile below and a later
            // whenReady can start a new compilation.
            self.compiling_ = false;
            if (!filter) {
                Error failed{error ? error->code : 0,
                             std::string("the page filter cannot be made: ") +
                                 (error ? error->message : "no reason given")};
                if (error) g_error_free(error);
                self.finish(failed);
                return;
            }
            if (pending->generation != self.generation_) {
                // A folder was granted meanwhile.
                webkit_user_content_filter_unref(filter);
                // The filter built from the older folder list is discarded and compile starts over
                // with the current folders; the waiting callbacks keep waiting.
                self.compile();
                return;
            }
            // Removing all filters first leaves only the newest filter on the manager.
            webkit_user_content_manager_remove_all_filters(self.contentManager());
            webkit_user_content_manager_add_filter(self.contentManager(), filter);
            webkit_user_content_filter_unref(filter);
            self.compiledGeneration_ = pending->generation;
            self.ready_ = true;
            self.finish({});
        },
        pending);
    g_bytes_unref(bytes);
}

void PageReadAccess::finish(const Result<void>& outcome) {
    // The queue is moved out and cleared before the callbacks run, so a callback that calls
    // whenReady queues into a fresh list rather than the one being walked.
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& callback : waiting) callback(outcome);
}

}  // namespace platform::gtk
