#pragma once
// Which local files the pages may load: only those under the folders granted here. A page's
// images, fetches and XMLHttpRequests of file URLs are read by WebKit's network process, which
// its web process sandbox does not confine, so a content filter that every page view shares
// blocks every other file URL (and any that hides a path step behind a percent escape).
// The filter is compiled asynchronously; a page loads once it is in place.

#include <functional>
#include <string>
#include <vector>

#include "platform/core/Result.h"

typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace platform::gtk {

class PageReadAccess {
public:
    static PageReadAccess& shared();

    // Grants reading the folder's files to every page loaded from now on.
    void allow(const std::string& folder);
    const std::vector<std::string>& folders() const { return folders_; }

    // The content manager that every page view uses.
    WebKitUserContentManager* contentManager();
    // Runs the callback once the filter for the folders granted so far is in place, at once
    // when it already is; with an error when it cannot be made (nothing may load then).
    void whenReady(std::function<void(const Result<void>&)> callback);

    // The filter's rules for the folders, as WebKit's content blocker JSON.
    static std::string rules(const std::vector<std::string>& folders);

private:
    PageReadAccess() = default;
    void compile();
    void finish(const Result<void>& outcome);

    std::vector<std::string> folders_;
    WebKitUserContentManager* manager_ = nullptr;
    // Grants since the filter in place was compiled; a compilation under way.
    unsigned generation_ = 0;
    unsigned compiledGeneration_ = 0;
    bool ready_ = false;
    bool compiling_ = false;
    std::vector<std::function<void(const Result<void>&)>> waiting_;
};

}  // namespace platform::gtk
