// Placeholder until the update check lands.
#include "update_check.h"

namespace halvo {

void checkUpdates(const ShowDialog&) {}

}  // namespace halvo
