/*
 * Opens the shared library once at construction and looks up entry points by name, turning each
 * loader failure into a LibraryError that names the library.
 */
#include "soap/OnDemandLibrary.h"

#include <stdexcept>
#include <string>

#include <dlfcn.h>

namespace soap {

OnDemandLibrary::OnDemandLibrary(const char* soname)
    : m_soname(soname)
    , m_handle(dlopen(soname, RTLD_NOW | RTLD_LOCAL))
{
    if (!m_handle)
        throw LibraryError(std::string(soname) + " could not be loaded: " + dlerror());
}

void* OnDemandLibrary::resolve(const char* name) const
{
    void* address = dlsym(m_handle, name);
    if (!address)
        throw LibraryError(std::string(m_soname) + " has no " + name);
    return address;
}

} // namespace soap
