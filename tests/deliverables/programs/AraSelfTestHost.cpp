// Loads the built plug-in module, as a host does, and runs the self-tests it carries through its
// self-test entry, handing on every argument after the program name. Ends with the entry's
// result, or 1 when the module or its entry cannot be found.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdio>

namespace
{
// A plug-in leaves X errors to its host, and the library's own handler ends the process: on a
// display without a window manager, asking for a window's state property is one.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    XSetErrorHandler (ignoreXError);

    void* module = dlopen (ZEL_VST3_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        std::fprintf (stderr, "Could not load %s: %s\n", ZEL_VST3_MODULE, dlerror());
        return 1;
    }

    using Entry = int (*) (int, const char* const*);
    const auto entry = reinterpret_cast<Entry> (dlsym (module, "ZELVantorinRunSelfTests"));
    if (entry == nullptr)
    {
        std::fprintf (stderr, "%s has no self-test entry\n", ZEL_VST3_MODULE);
        return 1;
    }

    // The module stays loaded to the end: its threads and statics go with the process.
    return entry (argc - 1, argv + 1);
}
