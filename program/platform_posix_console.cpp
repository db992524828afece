// POSIX systems: a terminal's window is not the program's and does not
// close when it ends, so a failure's message stays on screen as it is.
#include "platform.hpp"

namespace liczarka::platform {

void keep_failure_on_screen() noexcept {}

}  // namespace liczarka::platform
