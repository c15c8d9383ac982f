// SIGINT and SIGTERM: the first one asks every conversion to stop (a
// conversion in flight removes its temporary files instead of renaming them
// into place); a second one removes every temporary output still registered
// and ends the process at once.
#pragma once

namespace lumora::cli {

// Installs the handlers. Call once, before any worker starts.
void installInterruptHandlers();

// Nonzero (the signal number) once SIGINT or SIGTERM has arrived.
int interruptSignal();

}  // namespace lumora::cli
