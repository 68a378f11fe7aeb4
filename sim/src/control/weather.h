#pragma once

#include "app.h"

namespace sim {

// --weather: one small change now (a check flips, a signal is raised or resolved, an approval arrives).
void weatherStep(App& app);
// One change every 15 to 45 s until the server stops.
void startWeather(App& app);

}  // namespace sim
