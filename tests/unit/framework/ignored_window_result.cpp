// Must not compile: it ignores a window operation's result. The build of this file is a test
// (framework.IgnoredWindowResultDoesNotCompile) that passes on the compiler's refusal.
#include "window.h"

void deliberate(const fw::Window& w) {
    (void)w.center();  // the accepted way to ignore one
}

void forgotten(const fw::Window& w) { w.show(); }
