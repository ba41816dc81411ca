#pragma once

// A C library the program loads when it is first needed rather than at start (on Linux, for libcurl and
// libzip and the libraries they bring). It stays loaded for the life of the process: libcurl keeps global
// state, OpenSSL's among it.
namespace soap {

class OnDemandLibrary
{
public:
    // Throws std::runtime_error with the loader's reason when the library cannot be loaded.
    explicit OnDemandLibrary(const char* soname);

    // Throws std::runtime_error when the library lacks the entry point.
    template <typename Function> Function entryPoint(const char* name) const { return reinterpret_cast<Function>(resolve(name)); }

private:
    void* resolve(const char* name) const;

    const char* m_soname;
    void* m_handle;
};

} // namespace soap
