#include "preview/preview_scheme.h"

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
#include <vector>

#include "preview/random_hex.h"
#include "preview/served_file.h"
#include "preview/served_path.h"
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
  std::string path;             // the preview file (page) or the root folder
  std::string relative;         // beneath the root (not the page)
  std::string temp_dir;
  ReachRules rules;             // who asks (shown or script read) and the home folders
  std::string origin;           // the site's own origin, when the request named it
  std::variant<ServedFile, Refusal> opened = Refusal::kUnreadable;
};

void FinishRefused(WebKitURISchemeRequest* request, Refusal refusal) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, RefusalReasonUtf8(refusal).data());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// The page itself is always HTML with no charset: its own declaration is honoured and every
// other page is read as GBK (the engine's default charset). What it refers to gets the type
// its name suggests.
std::string ContentTypeFor(const OpenJob& job) {
  if (job.page) return "text/html";
  GCharPtr guessed(g_content_type_guess(job.relative.c_str(), nullptr, 0, nullptr));
  GCharPtr mime(guessed ? g_content_type_get_mime_type(guessed.get()) : nullptr);
  return mime ? mime.get() : "application/octet-stream";
}

// A page of a local scheme is an origin of its own to the engine's fetch() (local pages get
// no access to other local addresses): the page's own site says that it may read the answer.
// `origin` has been checked to be the site's own.
void AllowOwnOrigin(SoupMessageHeaders* headers, const std::string& origin) {
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
}

// A file the page may show but not read (another hard link, not a web file) is a site of its
// own when it is shown in a frame. The engine gives a local page no way into its frames today;
// this keeps such a file out of the page's scripts should that ever change. Pictures, style
// sheets and scripts ignore the header.
void IsolateInFrames(SoupMessageHeaders* headers) {
  soup_message_headers_append(headers, "Content-Security-Policy", "sandbox");
}

void SetResponseHeaders(WebKitURISchemeResponse* response, const OpenJob& job, const ServedFile& file) {
  if (job.origin.empty() && file.scripts_may_read) return;
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!job.origin.empty()) AllowOwnOrigin(headers, job.origin);
  if (!file.scripts_may_read) IsolateInFrames(headers);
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
  webkit_uri_scheme_response_set_content_type(response.get(), ContentTypeFor(job).c_str());
  SetResponseHeaders(response.get(), job, file);
  webkit_uri_scheme_request_finish_with_response(job.request.get(), response.get());
}

// Back on the GUI thread, where the engine takes its answers.
void OnOpened(GObject*, GAsyncResult* result, gpointer) {
  auto* job = static_cast<OpenJob*>(g_task_get_task_data(G_TASK(result)));
  try {
    if (auto* file = std::get_if<ServedFile>(&job->opened))
      RespondWithFile(*job, *file);
    else
      FinishRefused(job->request.get(), std::get<Refusal>(job->opened));
  } catch (...) {
    FinishRefused(job->request.get(), Refusal::kUnreadable);
  }
}

std::optional<std::string> OriginOf(WebKitURISchemeRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
  if (!origin) return std::nullopt;
  return std::string(origin);
}

// Decides on the GUI thread what the request may have; opening is left to a worker.
std::variant<std::unique_ptr<OpenJob>, Refusal> JobFor(WebKitURISchemeRequest* request) {
  const std::optional<PreviewAddress> address = ParsePreviewAddress(webkit_uri_scheme_request_get_uri(request));
  if (!address) return Refusal::kMalformedAddress;
  const auto found = Registry().sites.find(address->host);
  if (found == Registry().sites.end()) return Refusal::kUnknownSite;
  const std::optional<std::string> origin = OriginOf(request);
  if (!IsOwnOrigin(origin, address->host)) return Refusal::kForeignOrigin;
  const PreviewSite& site = found->second;
  auto relative = RelativePathForAddress(address->path);
  if (auto* refusal = std::get_if<Refusal>(&relative)) return *refusal;

  auto job = std::make_unique<OpenJob>();
  job->request.reset(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
  job->relative = std::get<std::string>(std::move(relative));
  job->page = job->relative == site.page_name;
  if (!job->page && site.folder.empty()) return Refusal::kNoRoot;
  job->path = job->page ? site.preview_path : site.folder;
  job->temp_dir = g_get_tmp_dir();
  // Whatever names an Origin wants the bytes for the page's scripts (fetch, XHR, a picture
  // drawn for reading); what the engine only shows asks without one.
  job->rules.use = origin ? Use::kScriptRead : Use::kShown;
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

std::string AddPreviewSite(const std::string& preview_path, const std::string& folder) {
  SiteRegistry& registry = Registry();
  const std::string host = NewHost();
  GCharPtr name(g_path_get_basename(preview_path.c_str()));
  registry.sites[host] = PreviewSite{preview_path, name.get(), folder};
  registry.order.push_back(host);
  while (registry.order.size() > kSitesKept) {
    registry.sites.erase(registry.order.front());
    registry.order.pop_front();
  }
  GCharPtr escaped(g_uri_escape_string(name.get(), "", FALSE));
  return PreviewOrigin(host) + "/" + escaped.get();
}

}  // namespace ostrivel
