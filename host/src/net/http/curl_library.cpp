// libcurl, loaded by the first call that needs it rather than by the program
// loader at start. The distribution's libcurl brings about twenty libraries
// with it (GnuTLS through librtmp, p11-kit, Nettle, GMP, LDAP, SASL, SSH,
// Kerberos), whose relocations and initialisers cost some 2.5 MiB of every
// run, while HTTP is needed only by sign-in, Graph accounts, logos, AI and
// updates, none of which runs before the first window is up.
//
// The functions below carry libcurl's own names and signatures, so callers
// include <curl/curl.h> and call them as usual; each forwards to the library
// opened on first use. A library that cannot be opened stops the program
// with the loader's reason, as the program loader did before.
#define CURL_DISABLE_TYPECHECK  // the header's checking macros would hide the definitions below
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "base/core/log.hpp"

namespace {

struct CurlApi {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  void (*easy_cleanup)(CURL*);
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  CURLM* (*multi_init)();
  CURLMcode (*multi_cleanup)(CURLM*);
  CURLMcode (*multi_setopt)(CURLM*, CURLMoption, ...);
  CURLMcode (*multi_add_handle)(CURLM*, CURL*);
  CURLMcode (*multi_remove_handle)(CURLM*, CURL*);
  CURLMcode (*multi_socket_action)(CURLM*, curl_socket_t, int, int*);
  CURLMsg* (*multi_info_read)(CURLM*, int*);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  void (*free)(void*);
  CURLU* (*url)();
  void (*url_cleanup)(CURLU*);
  CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int);
  CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int);
  const char* (*url_strerror)(CURLUcode);
};

[[noreturn]] void cannot_load(const char* why) {
  qv::log::line("libcurl could not be loaded: {}", why ? why : "unknown reason");
  std::abort();
}

template <class F>
void bind(void* lib, F*& slot, const char* name) {
  void* sym = dlsym(lib, name);
  if (!sym) cannot_load(dlerror());
  slot = reinterpret_cast<F*>(sym);
}

CurlApi load() {
  // The soname the package depends on (libcurl4, the OpenSSL build).
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) cannot_load(dlerror());
  CurlApi a{};
  bind(lib, a.global_init, "curl_global_init");
  bind(lib, a.easy_init, "curl_easy_init");
  bind(lib, a.easy_cleanup, "curl_easy_cleanup");
  bind(lib, a.easy_setopt, "curl_easy_setopt");
  bind(lib, a.easy_getinfo, "curl_easy_getinfo");
  bind(lib, a.multi_init, "curl_multi_init");
  bind(lib, a.multi_cleanup, "curl_multi_cleanup");
  bind(lib, a.multi_setopt, "curl_multi_setopt");
  bind(lib, a.multi_add_handle, "curl_multi_add_handle");
  bind(lib, a.multi_remove_handle, "curl_multi_remove_handle");
  bind(lib, a.multi_socket_action, "curl_multi_socket_action");
  bind(lib, a.multi_info_read, "curl_multi_info_read");
  bind(lib, a.slist_append, "curl_slist_append");
  bind(lib, a.slist_free_all, "curl_slist_free_all");
  bind(lib, a.free, "curl_free");
  bind(lib, a.url, "curl_url");
  bind(lib, a.url_cleanup, "curl_url_cleanup");
  bind(lib, a.url_set, "curl_url_set");
  bind(lib, a.url_get, "curl_url_get");
  bind(lib, a.url_strerror, "curl_url_strerror");
  return a;
}

const CurlApi& curl() {
  static const CurlApi api = load();  // once, safe across threads
  return api;
}

}  // namespace

// The option setters take one value after the option, whose type the option
// number's range names (long, object pointer, function pointer, curl_off_t,
// blob pointer): it is read as that type and passed on as that type.
#define QV_CURL_FORWARD_OPTION(call, handle, option)   \
  va_list ap;                                          \
  va_start(ap, option);                                \
  auto rc = decltype(call(handle, option, 0L)){};      \
  if (option < CURLOPTTYPE_OBJECTPOINT)                \
    rc = call(handle, option, va_arg(ap, long));       \
  else if (option < CURLOPTTYPE_FUNCTIONPOINT)         \
    rc = call(handle, option, va_arg(ap, void*));      \
  else if (option < CURLOPTTYPE_OFF_T)                 \
    rc = call(handle, option, va_arg(ap, void (*)())); \
  else if (option < CURLOPTTYPE_BLOB)                  \
    rc = call(handle, option, va_arg(ap, curl_off_t)); \
  else                                                 \
    rc = call(handle, option, va_arg(ap, void*));      \
  va_end(ap);                                          \
  return rc

// libcurl's own prototypes put an enumeration before the `...`, so clang
// warns at every va_start of them; and a multi option's type range can lie
// past the enumeration's values. Both are the library's shape, not a fault.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
#pragma clang diagnostic ignored "-Wtautological-constant-out-of-range-compare"
#endif

extern "C" {

CURLcode curl_global_init(long flags) { return curl().global_init(flags); }
CURL* curl_easy_init() { return curl().easy_init(); }
void curl_easy_cleanup(CURL* h) { curl().easy_cleanup(h); }
CURLcode curl_easy_setopt(CURL* h, CURLoption option, ...) { QV_CURL_FORWARD_OPTION(curl().easy_setopt, h, option); }
CURLcode curl_easy_getinfo(CURL* h, CURLINFO info, ...) {
  // Every query writes through one pointer.
  va_list ap;
  va_start(ap, info);
  void* out = va_arg(ap, void*);
  va_end(ap);
  return curl().easy_getinfo(h, info, out);
}
CURLM* curl_multi_init() { return curl().multi_init(); }
CURLMcode curl_multi_cleanup(CURLM* m) { return curl().multi_cleanup(m); }
CURLMcode curl_multi_setopt(CURLM* m, CURLMoption option, ...) {
  QV_CURL_FORWARD_OPTION(curl().multi_setopt, m, option);
}
CURLMcode curl_multi_add_handle(CURLM* m, CURL* h) { return curl().multi_add_handle(m, h); }
CURLMcode curl_multi_remove_handle(CURLM* m, CURL* h) { return curl().multi_remove_handle(m, h); }
CURLMcode curl_multi_socket_action(CURLM* m, curl_socket_t s, int events, int* running) {
  return curl().multi_socket_action(m, s, events, running);
}
CURLMsg* curl_multi_info_read(CURLM* m, int* left) { return curl().multi_info_read(m, left); }
curl_slist* curl_slist_append(curl_slist* list, const char* text) { return curl().slist_append(list, text); }
void curl_slist_free_all(curl_slist* list) { curl().slist_free_all(list); }
void curl_free(void* p) { curl().free(p); }
CURLU* curl_url() { return curl().url(); }
void curl_url_cleanup(CURLU* u) { curl().url_cleanup(u); }
CURLUcode curl_url_set(CURLU* u, CURLUPart what, const char* part, unsigned int flags) {
  return curl().url_set(u, what, part, flags);
}
CURLUcode curl_url_get(CURLU* u, CURLUPart what, char** part, unsigned int flags) {
  return curl().url_get(u, what, part, flags);
}
const char* curl_url_strerror(CURLUcode code) { return curl().url_strerror(code); }

}  // extern "C"

#if defined(__clang__)
#pragma clang diagnostic pop
#endif
