#include "pages/preview_scheme.h"

#include <gio/gunixinputstream.h>
#include <glib.h>
#include <libsoup/soup.h>
#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "pages/random_hex.h"
#include "pages/served_file.h"
#include "pages/served_path.h"
#include "toolkit/glib_ptr.h"

namespace ostrivel {
namespace {

// Sites kept answering: the current preview, and a few before it whose late requests (or a
// step back in the history) may still come.
constexpr std::size_t kSitesKept = 32;

struct PreviewSite {
  std::string preview_path;  // the preview file, in the temporary folder
  std::string page_name;     // its name: the site's page, "/<name>"
  std::string folder;        // the document's folder; empty: nothing but the page
  std::string page_type;     // the page's media type with the charset its bytes are in
  // Files of the folder answered as pages of their own only (see MayBeEmbedded), by their
  // path beneath the root: no frame may show them.
  std::set<std::string> page_only;
};

// GUI thread only: the engine calls the handler there, and panes add sites there.
struct SiteRegistry {
  std::map<std::string, PreviewSite> sites;
  std::deque<std::string> order;  // hosts, oldest first
};
SiteRegistry& Registry() {
  static SiteRegistry registry;
  return registry;
}

// 128 random bits: a page cannot guess another preview's host.
std::string NewHost() { return RandomHex(16); }

// The user's home folder as the environment names it and as the password database does; a
// document in either (or above them) is served only what lies beside it.
std::vector<std::string> HomeFolders() {
  std::vector<std::string> folders{g_get_home_dir()};
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    folders.emplace_back(found->pw_dir);
  return folders;
}

// One request on its way: what to open (decided on the GUI thread), and what was opened
// (filled on a worker thread).
struct OpenJob {
  GObjectPtr<WebKitURISchemeRequest> request;
  bool page = false;            // the site's page: the preview file itself
  std::string page_type;        // its media type (page only)
  std::string path;             // the preview file (page) or the root folder
  std::string relative;         // beneath the root (not the page)
  std::string temp_dir;
  ReachRules rules;             // who asks (shown or script read) and the home folders
  std::string origin;           // the site's own origin, when the request named it
  std::string host;             // the site's
  std::variant<ServedFile, Refusal> opened = Refusal::kUnreadable;
};

void FinishRefused(WebKitURISchemeRequest* request, Refusal refusal) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, RefusalReasonUtf8(refusal).data());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The page itself is HTML in the charset its bytes were written in, which the engine puts above
// a declaration in the page (a page typed with <meta charset="utf-8"> is still code page 936
// bytes). Every other page is read as GBK (the engine's default charset) unless it says
// otherwise. What the page refers to gets the type of its name; a file served only as a page
// of its own is plain text, whatever it holds.
std::string_view ContentTypeFor(const OpenJob& job, const ServedFile& file) {
  if (job.page) return job.page_type;
  return file.embeddable ? MediaTypeForName(job.relative) : "text/plain";
}

// A page of a local scheme is an origin of its own to the engine's fetch() (local pages get
// no access to other local addresses): the page's own site says that it may read the answer.
// `origin` has been checked to be the site's own.
void AllowOwnOrigin(SoupMessageHeaders* headers, const std::string& origin) {
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
}

// A file that is no web file or has another hard link is shown only as a page the user goes
// to: in a sandbox, an origin of its own where nothing of it runs, and never in a frame (the
// pane turns such a frame away, see PageOnlyFileOf).
void IsolateAsOwnPage(SoupMessageHeaders* headers) {
  soup_message_headers_append(headers, "Content-Security-Policy", "sandbox");
}

void SetResponseHeaders(WebKitURISchemeResponse* response, const OpenJob& job, const ServedFile& file,
                        const std::string& content_type) {
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Once a response has headers, the engine takes its type from them alone.
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  // The engine runs as script only what is served as script and applies as a style sheet only
  // what is served as one, whatever the bytes look like.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (!job.origin.empty()) AllowOwnOrigin(headers, job.origin);
  if (!file.embeddable) IsolateAsOwnPage(headers);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
}

void OpenInWorker(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* job = static_cast<OpenJob*>(data);
  try {
    job->opened = job->page ? OpenPreviewFile(job->path) : OpenBeneath(job->path, job->relative, job->temp_dir, job->rules);
  } catch (...) {
    job->opened = Refusal::kUnreadable;
  }
  g_task_return_boolean(task, TRUE);
}

void RespondWithFile(const OpenJob& job, ServedFile& file) {
  GObjectPtr<GInputStream> stream(g_unix_input_stream_new(file.fd.Release(), TRUE));
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), file.size));
  const std::string content_type(ContentTypeFor(job, file));
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  SetResponseHeaders(response.get(), job, file, content_type);
  webkit_uri_scheme_request_finish_with_response(job.request.get(), response.get());
}

void RememberPageOnly(const OpenJob& job) {
  const auto found = Registry().sites.find(job.host);
  if (found != Registry().sites.end()) found->second.page_only.insert(job.relative);
}

// Back on the GUI thread, where the engine takes its answers.
void OnOpened(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<OpenJob*>(g_task_get_task_data(G_TASK(result)));
  try {
    if (auto* file = std::get_if<ServedFile>(&job->opened)) {
      // Known before the engine has the answer, and so before it asks whether a frame may show it.
      if (!job->page && !file->embeddable) RememberPageOnly(*job);
      RespondWithFile(*job, *file);
    } else
      FinishRefused(job->request.get(), std::get<Refusal>(job->opened));
  } catch (...) {
    FinishRefused(job->request.get(), Refusal::kUnreadable);
  }
}

std::optional<std::string> HeaderOf(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
  if (!value) return std::nullopt;
  return std::string(value);
}

// Decides on the GUI thread what the request may have; opening is left to a worker.
std::variant<std::unique_ptr<OpenJob>, Refusal> JobFor(WebKitURISchemeRequest* request) {
  const std::optional<PreviewAddress> address = ParsePreviewAddress(webkit_uri_scheme_request_get_uri(request));
  if (!address) return Refusal::kMalformedAddress;
  const auto found = Registry().sites.find(address->host);
  if (found == Registry().sites.end()) return Refusal::kUnknownSite;
  const std::optional<std::string> origin = HeaderOf(request, "Origin");
  if (!IsOwnOrigin(origin, address->host)) return Refusal::kForeignOrigin;
  const PreviewSite& site = found->second;
  auto relative = RelativePathForAddress(address->path);
  if (auto* refusal = std::get_if<Refusal>(&relative)) return *refusal;

  auto job = std::make_unique<OpenJob>();
  job->request.reset(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  job->relative = std::get<std::string>(std::move(relative));
  job->page = job->relative == site.page_name;
  if (job->page) job->page_type = site.page_type;
  if (!job->page && site.folder.empty()) return Refusal::kNoRoot;
  job->path = job->page ? site.preview_path : site.folder;
  job->temp_dir = g_get_tmp_dir();
  job->host = address->host;
  job->rules.use = UseOfRequest(origin.has_value(), HeaderOf(request, "Accept").value_or(""));
  job->rules.home_folders = HomeFolders();
  job->origin = origin.value_or("");
  return job;
}

void ServePreviewRequest(WebKitURISchemeRequest* request, gpointer) {
  try {
    auto decided = JobFor(request);
    if (auto* refusal = std::get_if<Refusal>(&decided)) {
      FinishRefused(request, *refusal);
      return;
    }
    GObjectPtr<GTask> task(g_task_new(nullptr, nullptr, OnOpened, nullptr));
    g_task_set_task_data(task.get(), std::get<std::unique_ptr<OpenJob>>(decided).release(),
                         [](gpointer job) { std::unique_ptr<OpenJob>(static_cast<OpenJob*>(job)); });
    g_task_run_in_thread(task.get(), OpenInWorker);
  } catch (...) {
    FinishRefused(request, Refusal::kUnreadable);
  }
}

}  // namespace

void RegisterPreviewScheme(WebKitWebContext* context) {
  const std::string scheme(kPreviewScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), ServePreviewRequest, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Local: web pages may not show or load it (and a preview may show file: pictures, as a
  // local page may). Secure: a preview is not mixed content in its own frames.
  webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // CORS-enabled: a page's fetch() of its own site is answered (see AllowOwnOrigin); the
  // handler refuses every other origin before any byte is read.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

std::string AddPreviewSite(const std::string& preview_path, const std::string& folder, codepage::TextEncoding charset) {
  SiteRegistry& registry = Registry();
  const std::string host = NewHost();
  GCharPtr name(g_path_get_basename(preview_path.c_str()));
  registry.sites[host] =
      PreviewSite{preview_path, name.get(), folder, "text/html; charset=" + std::string(codepage::CharsetName(charset)), {}};
  registry.order.push_back(host);
  while (registry.order.size() > kSitesKept) {
    registry.sites.erase(registry.order.front());
    registry.order.pop_front();
  }
  GCharPtr escaped(g_uri_escape_string(name.get(), "", FALSE));
  return PreviewOrigin(host) + "/" + escaped.get();
}

void ServeSitePageFrom(const std::string& uri, const std::string& preview_path) {
  const std::optional<PreviewAddress> address = ParsePreviewAddress(uri);
  if (!address) return;
  const auto found = Registry().sites.find(address->host);
  if (found != Registry().sites.end()) found->second.preview_path = preview_path;
}

std::optional<std::string> PageOnlyFileOf(const std::string& uri) {
  const std::optional<PreviewAddress> address = ParsePreviewAddress(uri);
  if (!address) return std::nullopt;
  const auto found = Registry().sites.find(address->host);
  if (found == Registry().sites.end()) return std::nullopt;
  auto relative = RelativePathForAddress(address->path);
  auto* path = std::get_if<std::string>(&relative);
  if (!path || !found->second.page_only.contains(*path)) return std::nullopt;
  return std::move(*path);
}

std::optional<std::string> LocalFileOf(const std::string& uri) {
  const std::optional<PreviewAddress> address = ParsePreviewAddress(uri);
  if (!address) return std::nullopt;
  const auto found = Registry().sites.find(address->host);
  if (found == Registry().sites.end() || found->second.folder.empty()) return std::nullopt;
  auto relative = RelativePathForAddress(address->path);
  auto* path = std::get_if<std::string>(&relative);
  if (!path || *path == found->second.page_name) return std::nullopt;
  return found->second.folder + "/" + *path;
}

}  // namespace ostrivel
