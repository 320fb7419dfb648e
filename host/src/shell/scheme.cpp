// The built-in page: the custom scheme that serves the embedded interface.
#include <cstring>

#include "app/startup.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace qv::shell {

namespace {

// The main window's first document carries the answers its first screen
// needs, read ahead while the web process started (app/startup.hpp); every
// other request of the page gets the file as it is. Null when nothing is
// added.
GBytes* main_document(Shell& shell, WebKitURISchemeRequest* request, const EmbeddedFile& f) {
  Window* main = shell.window("main");
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!main || webkit_uri_scheme_request_get_web_view(request) != main->view || !uri || std::strchr(uri, '?'))
    return nullptr;
  auto state = shell.handle()->state<AppState>();
  if (!state) return nullptr;
  json::Value answers = state->prepared.take_first_screen();
  if (answers.is_null()) return nullptr;
  auto* text = new std::string(page_with_first_answers(f.bytes, answers));
  return g_bytes_new_with_free_func(
      text->data(), text->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, text);
}

// The built-in page: the embedded interface files with their media type and
// the content-security policy.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!shell->is_own_origin(uri)) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not the application's origin");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedFile* f = shell->context().file(path);
  if (!f) {
    GError* e = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  GBytes* bytes = nullptr;
  if (path == "/index.html") bytes = main_document(*shell, request, *f);
  if (!bytes) bytes = g_bytes_new_static(f->bytes.data(), f->bytes.size());
  const gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, gint64(size));
  std::string mime(mime_type_for(path));
  webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
  webkit_uri_scheme_response_set_status(resp, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", shell->context().csp_header().c_str());
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(resp, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, resp);
  g_object_unref(resp);
  g_object_unref(stream);
}

}  // namespace

void register_page_scheme(WebKitWebContext* ctx, Shell* shell) {
  webkit_web_context_register_uri_scheme(ctx, kScheme, on_scheme_request, shell, nullptr);
}

}  // namespace qv::shell
