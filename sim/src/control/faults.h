#pragma once

#include "app.h"

namespace sim {

// The reply a fault makes of a request (every mode but "delay", which answers as usual later): a status, a held
// request, a page that is not JSON, a redirect, or a reply that drips, never ends or inflates a thousandfold.
Reply faultReply(App& app, const Fault& fault);

}  // namespace sim
