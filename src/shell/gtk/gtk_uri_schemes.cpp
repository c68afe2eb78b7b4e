/*
 * Serves custom URI schemes to WebKit: each request goes to the scheme table, and its answer
 * becomes a WebKit response with status, headers and a body stream. An in-memory body is copied
 * into a GLib stream; a file body is read on demand through the small GInputStream subclass
 * defined here. That stream has its own descriptor, so it can outlive the answer and the callback
 * that made it.
 */
#include "shell/gtk/gtk_uri_schemes.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <string>
#include <utility>

#include "shell/document_preview/document_preview_sessions.hpp"

// A stream of an open file's first bytes, read as the view takes them and
// never past its length (the file may have grown since it was opened).
struct OstrelFileRangeStream {
  // Must stay first: GObject casts between this struct and its parent by address.
  GInputStream parent;
  // Owned by the stream; -1 when closed or not yet set.
  int fd;
  guint64 offset;
  guint64 length;
};
struct OstrelFileRangeStreamClass {
  GInputStreamClass parent_class;
};

G_DEFINE_TYPE(OstrelFileRangeStream, ostrel_file_range_stream, G_TYPE_INPUT_STREAM)

namespace {

gssize file_range_read(GInputStream* stream, void* buffer, gsize count, GCancellable*, GError** error) {
  auto* self = reinterpret_cast<OstrelFileRangeStream*>(stream);
  auto got = ostrel::shell::read_file_body_piece(self->fd, self->length, self->offset, buffer, count);
  // EIO gets its own text, as here it stands for a file that ended before its recorded length.
  if (!got && got.error() == EIO) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the file is shorter than when it was opened");
    return -1;
  }
  if (!got) {
    g_set_error_literal(error, G_IO_ERROR, g_io_error_from_errno(got.error()), g_strerror(got.error()));
    return -1;
  }
  // Moves only by what was read, so a short read continues from the right place; GIO takes a
  // return of 0 as the end.
  self->offset += *got;
  return static_cast<gssize>(*got);
}

void close_file_range(OstrelFileRangeStream* self) {
  if (self->fd >= 0) ::close(self->fd);
  // Finalize can follow an explicit close; the -1 keeps it from closing a number that has since
  // been given to another file.
  self->fd = -1;
}

gboolean file_range_close(GInputStream* stream, GCancellable*, GError**) {
  close_file_range(reinterpret_cast<OstrelFileRangeStream*>(stream));
  return TRUE;
}

void file_range_finalize(GObject* object) {
  close_file_range(reinterpret_cast<OstrelFileRangeStream*>(object));
  G_OBJECT_CLASS(ostrel_file_range_stream_parent_class)->finalize(object);
}

}  // namespace

static void ostrel_file_range_stream_class_init(OstrelFileRangeStreamClass* klass) {
  G_INPUT_STREAM_CLASS(klass)->read_fn = file_range_read;
  G_INPUT_STREAM_CLASS(klass)->close_fn = file_range_close;
  G_OBJECT_CLASS(klass)->finalize = file_range_finalize;
}

static void ostrel_file_range_stream_init(OstrelFileRangeStream* self) {
  // GObject zeroes new instances, and 0 is a valid descriptor that the finalizer would close.
  self->fd = -1;
  self->offset = 0;
  self->length = 0;
}

namespace ostrel::shell {
namespace {

// The stream of the answer's body: its own copy of the file's descriptor, or the bytes.
std::pair<GInputStream*, gint64> body_stream(const UriSchemeResponse& answer) {
  if (answer.file) {
    auto* stream = static_cast<OstrelFileRangeStream*>(g_object_new(ostrel_file_range_stream_get_type(), nullptr));
    stream->fd = ::fcntl(answer.file->fd.get(), F_DUPFD_CLOEXEC, 0);
    stream->length = stream->fd >= 0 ? answer.file->length : 0;
    return {G_INPUT_STREAM(stream), static_cast<gint64>(stream->length)};
  }
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream keeps its own reference to the bytes.
  g_bytes_unref(bytes);
  return {stream, static_cast<gint64>(answer.body.size())};
}

// One per registered name, deleted through free_binding; `schemes` is only borrowed and must
// outlive the registration.
struct SchemeBinding {
  const UriSchemes* schemes;
  std::string name;
};

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* binding = static_cast<const SchemeBinding*>(data);
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  UriSchemeResponse answer =
      binding->schemes->handle(binding->name, UriSchemeRequest{.method = method ? method : "GET", .url = uri ? uri : ""});

  auto [stream, length] = body_stream(answer);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
  // Content-Type goes into the header set too: setting the header set drops a
  // type given on its own.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the header set
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops this function's own references; WebKit holds those it needs until the body is read.
  g_object_unref(response);
  g_object_unref(stream);
}

void free_binding(gpointer data) { delete static_cast<SchemeBinding*>(data); }

}  // namespace

void register_webkit_uri_schemes(const UriSchemes& schemes) {
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const auto& name : schemes.names()) {
    webkit_web_context_register_uri_scheme(context, name.c_str(), on_scheme_request,
                                           new SchemeBinding{&schemes, name}, free_binding);
    // Only the preview scheme is opened to CORS requests from pages of another origin.
    if (name == document_preview_scheme) {
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, name.c_str());
    }
  }
}

}  // namespace ostrel::shell
