#pragma once

#include "http/router.h"

namespace sim {

// Control calls that raise signals (control/storm.cpp): one now, or a storm of them at a steady rate.
Result<Reply> raiseSignalCall(Call& call);
Result<Reply> stormCall(Call& call);

}  // namespace sim
