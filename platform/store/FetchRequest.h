#pragma once
// What a fetch asks for: the records of one entity in the order of its sort
// descriptors, the first one deciding, optionally no more than a limit.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/StoreError.h"

namespace platform {

class ManagedObject;

// Absent values sort before every present one, so they come last when descending.
struct SortDescriptor {
    std::string key;
    bool ascending = true;
};

struct FetchRequest {
    std::string entityName;
    std::vector<SortDescriptor> sortDescriptors;
    std::optional<std::size_t> fetchLimit;
};

}  // namespace platform
