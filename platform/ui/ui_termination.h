// SIGTERM and SIGINT end a program of the suite through its own event loop, so that its normal
// shut-down runs (windows closed, libraries released, files given their final names) and the
// process exits with its own code: a program killed by the signal never reaches that path, nor
// a sanitizer's checks at exit (its leak check, its exit code after a report).
//
// The handler only writes a byte to a socket pair (async-signal-safe); a notifier on the thread
// that installed it reads the byte in that thread's event loop and runs the program's answer.
// One answer per process: installing again replaces it.
#pragma once

#include <functional>

namespace ui {

// Runs `answer` in the installing thread's event loop for each SIGTERM or SIGINT. False when
// the socket pair cannot be made (the signals then keep their default action).
bool on_termination_signal(std::function<void()> answer);

// Closes the innermost open modal window as its Cancel would (a dialog rejected, another
// window closed); false when none is open. A modal window returns from its own loop only once
// that loop runs again: close one a turn.
bool close_modal();

// The answer of a program with no question to skip: the open modal windows close one a turn,
// then the event loops end with exit code 0 (the code after the program's exec runs).
void quit_on_termination_signal();

}  // namespace ui
