#pragma once

#include "http/request.h"

namespace sim {

// Ends the connection a request came on without another byte: whatever the server writes after this is lost, as when
// a server goes away. False when the connection is already gone.
bool cutConnection(const Request& req);

}  // namespace sim
