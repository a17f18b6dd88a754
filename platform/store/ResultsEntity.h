#pragma once
// The application's one entity: a result record, newest first in the history.

#include "platform/store/ManagedObjectModel.h"

namespace platform {

// "Results" with created_at (date, indexed), json (text), photo (bytes),
// sendflag (int16), status (int16), title (text) and uuid (text).
EntityDescription resultsEntityDescription();

}  // namespace platform
