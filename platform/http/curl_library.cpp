// libcurl is loaded on the first client rather than at start. Linked in, it and the
// TLS libraries under it (OpenSSL, and GnuTLS through librtmp) are mapped and
// relocated before main, some 4 MiB of an idle program that asks the network for
// nothing in its first seconds. The functions below stand in for those of libcurl
// that client.cpp calls and forward to the library once it is loaded; a call of
// another one is a link error here, so add it below. They are hidden, so that libcurl
// keeps binding to its own even in a program that exports its symbols.
#include <cstdarg>
#include <cstdlib>

#include "platform/os/shared_library.hpp"

#pragma GCC visibility push(hidden)
#include <curl/curl.h>
#pragma GCC visibility pop

namespace {

constexpr const char* curl_soname = VELMORA_CURL_SONAME;

struct CurlLibrary {
    bool loaded = false;
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_pause) easy_pause = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_setopt) multi_setopt = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_socket_action) multi_socket_action = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_strerror) multi_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) url_cleanup = nullptr;
    decltype(&::curl_url_set) url_set = nullptr;
    decltype(&::curl_url_get) url_get = nullptr;
    decltype(&::curl_url_strerror) url_strerror = nullptr;
};

// All or nothing: a library without one of them is not the one these were written for.
CurlLibrary library_load() {
    using velmora::os::shared_library_resolve;
    CurlLibrary curl;
    void* handle = velmora::os::shared_library_open(curl_soname);
    if (handle == nullptr) return curl;
    curl.loaded = shared_library_resolve(handle, "curl_global_init", curl.global_init) &&
                  shared_library_resolve(handle, "curl_easy_init", curl.easy_init) &&
                  shared_library_resolve(handle, "curl_easy_cleanup", curl.easy_cleanup) &&
                  shared_library_resolve(handle, "curl_easy_setopt", curl.easy_setopt) &&
                  shared_library_resolve(handle, "curl_easy_getinfo", curl.easy_getinfo) &&
                  shared_library_resolve(handle, "curl_easy_pause", curl.easy_pause) &&
                  shared_library_resolve(handle, "curl_easy_strerror", curl.easy_strerror) &&
                  shared_library_resolve(handle, "curl_multi_init", curl.multi_init) &&
                  shared_library_resolve(handle, "curl_multi_cleanup", curl.multi_cleanup) &&
                  shared_library_resolve(handle, "curl_multi_setopt", curl.multi_setopt) &&
                  shared_library_resolve(handle, "curl_multi_add_handle", curl.multi_add_handle) &&
                  shared_library_resolve(handle, "curl_multi_remove_handle", curl.multi_remove_handle) &&
                  shared_library_resolve(handle, "curl_multi_socket_action", curl.multi_socket_action) &&
                  shared_library_resolve(handle, "curl_multi_info_read", curl.multi_info_read) &&
                  shared_library_resolve(handle, "curl_multi_strerror", curl.multi_strerror) &&
                  shared_library_resolve(handle, "curl_slist_append", curl.slist_append) &&
                  shared_library_resolve(handle, "curl_slist_free_all", curl.slist_free_all) &&
                  shared_library_resolve(handle, "curl_free", curl.free) && shared_library_resolve(handle, "curl_url", curl.url) &&
                  shared_library_resolve(handle, "curl_url_cleanup", curl.url_cleanup) &&
                  shared_library_resolve(handle, "curl_url_set", curl.url_set) && shared_library_resolve(handle, "curl_url_get", curl.url_get) &&
                  shared_library_resolve(handle, "curl_url_strerror", curl.url_strerror);
    return curl;
}

const CurlLibrary& library() {
    static const CurlLibrary curl = library_load();
    return curl;
}

// Every other call comes after a client was made, which needs the library.
const CurlLibrary& loaded() {
    const CurlLibrary& curl = library();
    if (!curl.loaded) std::abort();
    return curl;
}

// libcurl reads the one argument after an option, easy or multi, by the type that the
// option's number range stands for; it is passed on as that type.
template <typename Code, typename Handle, typename Option>
Code pass_option(Code (*set)(Handle*, Option, ...), Handle* handle, int number, va_list args) {
    const auto option = static_cast<Option>(number);
    if (number < CURLOPTTYPE_OBJECTPOINT) return set(handle, option, va_arg(args, long));
    if (number < CURLOPTTYPE_FUNCTIONPOINT) return set(handle, option, va_arg(args, void*));
    if (number < CURLOPTTYPE_OFF_T) return set(handle, option, va_arg(args, void (*)()));
    if (number < CURLOPTTYPE_BLOB) return set(handle, option, va_arg(args, curl_off_t));
    return set(handle, option, va_arg(args, void*));
}

}  // namespace

// The header declares the three variadic functions with an enum before "...", and va_start
// on a parameter that default promotions change is undefined. Under libcurl's names they take
// an int instead, which the calling convention passes as it passes the enum (libcurl's option
// and information numbers all fit an int). Hidden, as the header's declarations are.
#pragma GCC visibility push(hidden)
extern "C" {
CURLcode forward_easy_setopt(CURL* curl, int option, ...) __asm__("curl_easy_setopt");
CURLcode forward_easy_getinfo(CURL* curl, int info, ...) __asm__("curl_easy_getinfo");
CURLMcode forward_multi_setopt(CURLM* multi, int option, ...) __asm__("curl_multi_setopt");
}
#pragma GCC visibility pop

extern "C" {

// The first calls of a client: without the library they fail as libcurl's own would.
CURLcode curl_global_init(long flags) { return library().loaded ? library().global_init(flags) : CURLE_FAILED_INIT; }
CURLM* curl_multi_init(void) { return library().loaded ? library().multi_init() : nullptr; }

CURL* curl_easy_init(void) { return loaded().easy_init(); }
void curl_easy_cleanup(CURL* curl) { loaded().easy_cleanup(curl); }
CURLcode curl_easy_pause(CURL* handle, int bitmask) { return loaded().easy_pause(handle, bitmask); }
const char* curl_easy_strerror(CURLcode code) { return loaded().easy_strerror(code); }

CURLcode forward_easy_setopt(CURL* curl, int option, ...) {
    va_list args;
    va_start(args, option);
    const CURLcode code = pass_option(loaded().easy_setopt, curl, option, args);
    va_end(args);
    return code;
}

// Every piece of information is written through a pointer.
CURLcode forward_easy_getinfo(CURL* curl, int info, ...) {
    va_list args;
    va_start(args, info);
    const CURLcode code = loaded().easy_getinfo(curl, static_cast<CURLINFO>(info), va_arg(args, void*));
    va_end(args);
    return code;
}

CURLMcode curl_multi_cleanup(CURLM* multi) { return loaded().multi_cleanup(multi); }
CURLMcode curl_multi_add_handle(CURLM* multi, CURL* curl) { return loaded().multi_add_handle(multi, curl); }
CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* curl) { return loaded().multi_remove_handle(multi, curl); }
CURLMcode curl_multi_socket_action(CURLM* multi, curl_socket_t socket, int events, int* running) {
    return loaded().multi_socket_action(multi, socket, events, running);
}
CURLMsg* curl_multi_info_read(CURLM* multi, int* left) { return loaded().multi_info_read(multi, left); }
const char* curl_multi_strerror(CURLMcode code) { return loaded().multi_strerror(code); }

CURLMcode forward_multi_setopt(CURLM* multi, int option, ...) {
    va_list args;
    va_start(args, option);
    const CURLMcode code = pass_option(loaded().multi_setopt, multi, option, args);
    va_end(args);
    return code;
}

curl_slist* curl_slist_append(curl_slist* list, const char* data) { return loaded().slist_append(list, data); }
void curl_slist_free_all(curl_slist* list) { loaded().slist_free_all(list); }
void curl_free(void* p) { loaded().free(p); }

CURLU* curl_url(void) { return loaded().url(); }
void curl_url_cleanup(CURLU* handle) { loaded().url_cleanup(handle); }
CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    return loaded().url_set(handle, what, part, flags);
}
CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    return loaded().url_get(handle, what, part, flags);
}
const char* curl_url_strerror(CURLUcode code) { return loaded().url_strerror(code); }

}  // extern "C"
