// libcurl's entry points, loading the library on first use (see soap/OnDemandLibrary.h). Only the
// entry points this program calls are here; the linker names any other one that is called.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdarg>

#include "soap/OnDemandLibrary.h"

#ifndef TELVARIX_CURL_LIBRARY
#error "TELVARIX_CURL_LIBRARY names the shared library to load (its soname)"
#endif

// Each name becomes one X(name) use; the same list is handed to TELVARIX_ON_DEMAND_API, and the
// wrappers below reach each entry point as a CurlApi member of that name, so an entry point added
// below must be added here too.
#define TELVARIX_CURL_ENTRY_POINTS(X)                                                                                            \
    X(curl_global_init)                                                                                                          \
    X(curl_easy_init)                                                                                                            \
    X(curl_easy_cleanup)                                                                                                         \
    X(curl_easy_setopt)                                                                                                          \
    X(curl_easy_getinfo)                                                                                                         \
    X(curl_easy_strerror)                                                                                                        \
    X(curl_multi_init)                                                                                                           \
    X(curl_multi_cleanup)                                                                                                        \
    X(curl_multi_add_handle)                                                                                                     \
    X(curl_multi_remove_handle)                                                                                                  \
    X(curl_multi_perform)                                                                                                        \
    X(curl_multi_poll)                                                                                                           \
    X(curl_multi_info_read)                                                                                                      \
    X(curl_multi_strerror)                                                                                                       \
    X(curl_share_init)                                                                                                           \
    X(curl_share_cleanup)                                                                                                        \
    X(curl_share_setopt)                                                                                                         \
    X(curl_slist_append)                                                                                                         \
    X(curl_slist_free_all)                                                                                                       \
    X(curl_mime_init)                                                                                                            \
    X(curl_mime_free)                                                                                                            \
    X(curl_mime_addpart)                                                                                                         \
    X(curl_mime_data)                                                                                                            \
    X(curl_mime_data_cb)                                                                                                         \
    X(curl_mime_type)                                                                                                            \
    X(curl_mime_encoder)                                                                                                         \
    X(curl_mime_headers)

namespace {

// Expanded inside the unnamed namespace, so CurlApi stays private to this file.
TELVARIX_ON_DEMAND_API(CurlApi, TELVARIX_CURL_ENTRY_POINTS)

const CurlApi& api()
{
    // Every wrapper that makes or uses a handle goes through here, so the first such call is the
    // one that loads the library named by TELVARIX_CURL_LIBRARY.
    return soap::onDemandApi<CurlApi>(TELVARIX_CURL_LIBRARY);
}

// For the entry points that free: they run in destructors, and a library that never loaded made nothing.
const CurlApi* loaded()
{
    // Null stands for a library not yet loaded; the freeing wrappers then skip the call and return
    // what a successful one would.
    return soap::onDemandApiIfLoaded<CurlApi>();
}

} // namespace

extern "C" {

// Each wrapper keeps curl.h's exact C signature, so the program's calls link to these definitions
// and reach the library only through api() or loaded().
CURLcode curl_global_init(long flags)
{
    return api().curl_global_init(flags);
}

CURL* curl_easy_init(void)
{
    return api().curl_easy_init();
}

void curl_easy_cleanup(CURL* handle)
{
    if (const CurlApi* curl = loaded())
        curl->curl_easy_cleanup(handle);
}

// The one argument's type follows from the option's number, as libcurl reads it.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    // CURL_DISABLE_TYPECHECK, defined before curl.h, keeps curl_easy_setopt and curl_easy_getinfo
    // plain declarations rather than the type-checking macros curl.h may define, which lets these
    // variadic definitions compile.
    const CurlApi& curl = api();
    va_list args;
    va_start(args, option);
    CURLcode result;
    // The ranges start at CURLOPTTYPE_LONG 0, OBJECTPOINT 10000, FUNCTIONPOINT 20000, OFF_T 30000
    // and BLOB 40000: CURLOPT_URL, 10002, is read as a pointer, CURLOPT_NOPROGRESS, below 10000,
    // as a long, so callers must pass 0L or 1L rather than an int; options from 40000 up take a
    // pointer to a curl_blob.
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = curl.curl_easy_setopt(handle, option, va_arg(args, long));
    else if (option < CURLOPTTYPE_OFF_T)
        result = curl.curl_easy_setopt(handle, option, va_arg(args, void*)); // data and function pointers
    else if (option < CURLOPTTYPE_BLOB)
        result = curl.curl_easy_setopt(handle, option, va_arg(args, curl_off_t));
    else
        result = curl.curl_easy_setopt(handle, option, va_arg(args, void*));
    va_end(args);
    return result;
}

// Every CURLINFO takes a pointer to where the value goes.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    const CurlApi& curl = api();
    va_list args;
    va_start(args, info);
    // The pointer is passed on untouched; its type must match the info, such as a char** for
    // CURLINFO_CAINFO.
    const CURLcode result = curl.curl_easy_getinfo(handle, info, va_arg(args, void*));
    va_end(args);
    return result;
}

const char* curl_easy_strerror(CURLcode code)
{
    return api().curl_easy_strerror(code);
}

CURLM* curl_multi_init(void)
{
    return api().curl_multi_init();
}

// Reports CURLM_OK when nothing was loaded, the same as a cleanup that succeeded.
CURLMcode curl_multi_cleanup(CURLM* multi)
{
    const CurlApi* curl = loaded();
    return curl ? curl->curl_multi_cleanup(multi) : CURLM_OK;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle)
{
    return api().curl_multi_add_handle(multi, handle);
}

// Removal goes through api(): a multi handle to remove from exists only once curl_multi_init has
// loaded the library.
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle)
{
    return api().curl_multi_remove_handle(multi, handle);
}

// running receives how many transfers are still active; perform() in the transfer code treats 0 as
// the transfer being over.
CURLMcode curl_multi_perform(CURLM* multi, int* running)
{
    return api().curl_multi_perform(multi, running);
}

CURLMcode curl_multi_poll(CURLM* multi, struct curl_waitfd extra[], unsigned int extraCount, int timeoutMs, int* ready)
{
    return api().curl_multi_poll(multi, extra, extraCount, timeoutMs, ready);
}

// Each call hands out one queued message and sets queued to how many remain, giving null when none
// are left.
CURLMsg* curl_multi_info_read(CURLM* multi, int* queued)
{
    return api().curl_multi_info_read(multi, queued);
}

const char* curl_multi_strerror(CURLMcode code)
{
    return api().curl_multi_strerror(code);
}

CURLSH* curl_share_init(void)
{
    return api().curl_share_init();
}

// Reports CURLSHE_OK when nothing was loaded, as for a share handle freed without error.
CURLSHcode curl_share_cleanup(CURLSH* share)
{
    const CurlApi* curl = loaded();
    return curl ? curl->curl_share_cleanup(share) : CURLSHE_OK;
}

// What to share is an int; the lock functions and their data are pointers.
CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...)
{
    const CurlApi& curl = api();
    va_list args;
    va_start(args, option);
    // CURLSHOPT_SHARE with CURL_LOCK_DATA_DNS, for instance, is read as an int; CURLSHOPT_LOCKFUNC
    // or CURLSHOPT_USERDATA as a pointer.
    CURLSHcode result;
    if (option == CURLSHOPT_SHARE || option == CURLSHOPT_UNSHARE)
        result = curl.curl_share_setopt(share, option, va_arg(args, int));
    else
        result = curl.curl_share_setopt(share, option, va_arg(args, void*));
    va_end(args);
    return result;
}

// Returns the list's new head, or null when libcurl fails; Slist::append then keeps its old head,
// so the existing list stays owned.
struct curl_slist* curl_slist_append(struct curl_slist* list, const char* text)
{
    return api().curl_slist_append(list, text);
}

// Slist's destructor also calls this with null, for an empty or moved-from list; libcurl ignores a
// null list.
void curl_slist_free_all(struct curl_slist* list)
{
    if (const CurlApi* curl = loaded())
        curl->curl_slist_free_all(list);
}

curl_mime* curl_mime_init(CURL* handle)
{
    return api().curl_mime_init(handle);
}

void curl_mime_free(curl_mime* mime)
{
    if (const CurlApi* curl = loaded())
        curl->curl_mime_free(mime);
}

curl_mimepart* curl_mime_addpart(curl_mime* mime)
{
    return api().curl_mime_addpart(mime);
}

CURLcode curl_mime_data(curl_mimepart* part, const char* data, size_t size)
{
    return api().curl_mime_data(part, data, size);
}

// The callbacks go to libcurl as they are: it calls read and seek during the transfer and free
// when the part is released.
CURLcode curl_mime_data_cb(curl_mimepart* part, curl_off_t size, curl_read_callback read, curl_seek_callback seek,
                           curl_free_callback free, void* arg)
{
    return api().curl_mime_data_cb(part, size, read, seek, free, arg);
}

CURLcode curl_mime_type(curl_mimepart* part, const char* type)
{
    return api().curl_mime_type(part, type);
}

CURLcode curl_mime_encoder(curl_mimepart* part, const char* encoding)
{
    return api().curl_mime_encoder(part, encoding);
}

// With takeOwnership non-zero libcurl frees headers together with the part, so the caller must not
// free that list again, for instance through an Slist.
CURLcode curl_mime_headers(curl_mimepart* part, struct curl_slist* headers, int takeOwnership)
{
    return api().curl_mime_headers(part, headers, takeOwnership);
}

} // extern "C"
