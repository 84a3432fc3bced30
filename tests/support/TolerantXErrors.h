#pragma once

// The framework makes X errors non-fatal only inside an application object, which a test or
// benchmark program lacks; without a window manager the display then rejects some window
// properties and Xlib's default handler ends the process. Installs the same tolerant handler an
// application has.

#include <dlfcn.h>

inline void tolerateXErrors()
{
    using ErrorHandler = int (*) (void*, void*);
    using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

    auto* library = dlopen ("libX11.so.6", RTLD_LAZY);
    if (library == nullptr)
        return;
    if (auto* setHandler = reinterpret_cast<SetErrorHandler> (dlsym (library, "XSetErrorHandler")))
        setHandler ([] (void*, void*) { return 0; });
}
