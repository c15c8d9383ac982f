// The signals that end lumora-cli: SIGINT, SIGTERM, SIGHUP (the terminal
// closed), SIGQUIT and SIGPIPE (the reader of its output went away). The
// first one asks every conversion to stop (a conversion in flight removes
// its temporary files instead of renaming them into place) and the command
// then ends with 128 + its number; after SIGPIPE, writes to the closed pipe
// just fail. Another signal of the others removes every temporary output
// still registered and ends the process at once.
#pragma once

namespace lumora::cli {

// Installs the handlers. Call once, before any worker starts.
void installInterruptHandlers();

// Nonzero (the signal number) once one of those signals has arrived.
int interruptSignal();

}  // namespace lumora::cli
