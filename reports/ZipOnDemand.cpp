// libzip's entry points, loading the library on first use (see soap/OnDemandLibrary.h): only a letter
// over the mail server's size limit needs it, and it brings OpenSSL's libcrypto with it.
#include <zip.h>

#include "soap/OnDemandLibrary.h"

#ifndef TELVARIX_ZIP_LIBRARY
#error "TELVARIX_ZIP_LIBRARY names the shared library to load (its soname)"
#endif

// Each name listed here becomes a callable member of ZipApi, as the wrappers below use it; a new
// wrapper needs its name added to this list too, or api() has no member of that name to call.
#define TELVARIX_ZIP_ENTRY_POINTS(X)                                                                                             \
    X(zip_open)                                                                                                                  \
    X(zip_close)                                                                                                                 \
    X(zip_discard)                                                                                                               \
    X(zip_strerror)                                                                                                              \
    X(zip_error_init_with_code)                                                                                                  \
    X(zip_error_strerror)                                                                                                        \
    X(zip_error_fini)                                                                                                            \
    X(zip_source_file)                                                                                                           \
    X(zip_source_zip)                                                                                                            \
    X(zip_source_free)                                                                                                           \
    X(zip_file_add)                                                                                                              \
    X(zip_set_file_compression)

namespace {

// Builds the ZipApi type from the list above, inside the anonymous namespace so that nothing
// outside this file sees it.
TELVARIX_ON_DEMAND_API(ZipApi, TELVARIX_ZIP_ENTRY_POINTS)

const ZipApi& api()
{
    // Every wrapper that opens, creates, adds or reports comes through here, so the first such
    // call in the process is the one that loads TELVARIX_ZIP_LIBRARY.
    return soap::onDemandApi<ZipApi>(TELVARIX_ZIP_LIBRARY);
}

// For the entry points that free: they run in destructors, and a library that never loaded made nothing.
const ZipApi* loaded()
{
    // A null result means the library was never loaded, so no archive, source or error from it can
    // exist; the freeing wrappers then return without calling anything.
    return soap::onDemandApiIfLoaded<ZipApi>();
}

} // namespace

extern "C" {

// These extern "C" definitions keep libzip's own names and signatures, so code written against
// zip.h calls them, and each forwards its arguments unchanged.
zip_t* zip_open(const char* path, int flags, int* error)
{
    return api().zip_open(path, flags, error);
}

int zip_close(zip_t* archive)
{
    return api().zip_close(archive);
}

void zip_discard(zip_t* archive)
{
    // Goes through loaded() rather than api(), like zip_error_fini and zip_source_free, so that a
    // destructor never starts a load of the library.
    if (const ZipApi* zip = loaded())
        zip->zip_discard(archive);
}

const char* zip_strerror(zip_t* archive)
{
    return api().zip_strerror(archive);
}

void zip_error_init_with_code(zip_error_t* error, int code)
{
    api().zip_error_init_with_code(error, code);
}

const char* zip_error_strerror(zip_error_t* error)
{
    return api().zip_error_strerror(error);
}

void zip_error_fini(zip_error_t* error)
{
    if (const ZipApi* zip = loaded())
        zip->zip_error_fini(error);
}

zip_source_t* zip_source_file(zip_t* archive, const char* path, zip_uint64_t start, zip_int64_t length)
{
    return api().zip_source_file(archive, path, start, length);
}

zip_source_t* zip_source_zip(zip_t* archive, zip_t* source, zip_uint64_t index, zip_flags_t flags, zip_uint64_t start,
                             zip_int64_t length)
{
    return api().zip_source_zip(archive, source, index, flags, start, length);
}

void zip_source_free(zip_source_t* source)
{
    if (const ZipApi* zip = loaded())
        zip->zip_source_free(source);
}

zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags)
{
    return api().zip_file_add(archive, name, source, flags);
}

int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t flags)
{
    return api().zip_set_file_compression(archive, index, method, flags);
}

} // extern "C"
