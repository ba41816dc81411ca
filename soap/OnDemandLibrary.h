#pragma once

#include <atomic>
#include <stdexcept>
#include <string>

// A C library the program loads when it is first needed rather than at start (on Linux, for libcurl and
// libzip and the libraries they bring). It stays loaded for the life of the process: libcurl keeps global
// state, OpenSSL's among it.
namespace soap {

// The library could not be loaded or lacks an entry point: an ordinary failure of what needed it.
class LibraryError : public std::runtime_error
{
public:
    explicit LibraryError(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

class OnDemandLibrary
{
public:
    // Throws LibraryError with the loader's reason when the library cannot be loaded.
    explicit OnDemandLibrary(const char* soname);

    // Throws LibraryError when the library lacks the entry point.
    template <typename Function> Function entryPoint(const char* name) const { return reinterpret_cast<Function>(resolve(name)); }

private:
    void* resolve(const char* name) const;

    const char* m_soname;
    void* m_handle;
};

// TELVARIX_ON_DEMAND_API(Api, ENTRY_POINTS) defines the struct Api: a pointer for each name that the
// list macro ENTRY_POINTS(X) passes to X, resolved by name from the library.
#define TELVARIX_ON_DEMAND_POINTER(name) decltype(&::name) name = nullptr;
#define TELVARIX_ON_DEMAND_RESOLVE(name) name = library.entryPoint<decltype(&::name)>(#name);
#define TELVARIX_ON_DEMAND_API(Api, ENTRY_POINTS)                                                                                \
    struct Api                                                                                                                   \
    {                                                                                                                            \
        ENTRY_POINTS(TELVARIX_ON_DEMAND_POINTER)                                                                                 \
        void resolve(const soap::OnDemandLibrary& library) { ENTRY_POINTS(TELVARIX_ON_DEMAND_RESOLVE) }                          \
    };

template <typename Api> std::atomic<const Api*> loadedOnDemand{nullptr};

// A library's table of entry points (a struct with resolve(const OnDemandLibrary&)), loaded at the
// first call of any of them. A failed load throws LibraryError to that caller and is tried again on
// the next call.
template <typename Api> const Api& onDemandApi(const char* soname)
{
    static const Api api = [soname] {
        Api loaded;
        loaded.resolve(OnDemandLibrary(soname));
        return loaded;
    }();
    loadedOnDemand<Api>.store(&api);
    return api;
}

// The table when the library is loaded, else null, never loading it: for the entry points that free
// what the library made, which run in destructors (where a throw ends the process) and have nothing
// to free when it never loaded.
template <typename Api> const Api* onDemandApiIfLoaded()
{
    return loadedOnDemand<Api>.load();
}

} // namespace soap
