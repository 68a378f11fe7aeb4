#pragma once

#include <functional>
#include <string>

#include "app.h"
#include "http/router.h"

namespace sim {

// The route tables, one per API area.
const Area& inventoryArea();   // api/inventory.cpp
const Area& operationsArea();  // api/operations.cpp
const Area& knowledgeArea();   // api/knowledge.cpp
const Area& agentArea();       // api/agent.cpp
const Area& signOnArea();      // api/sign_on.cpp
const Area& releaseArea();     // api/release_feed.cpp
const Area& controlArea();     // control/interface.cpp (reached only with --control)

// The first `limit` elements of an array that keep() accepts (all when keep is empty).
json itemsOf(const json& array, int limit, const std::function<bool(const json&)>& keep = {});

}  // namespace sim
