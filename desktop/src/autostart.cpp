// Placeholder until start at login lands.
#include "autostart.h"

namespace halvo {

Status enableAutoStart() { return fail("start at login is not available"); }
Status disableAutoStart() { return fail("start at login is not available"); }

}  // namespace halvo
