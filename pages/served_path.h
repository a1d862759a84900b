// What a preview address may name: the pure rules of the preview scheme, without any file
// system access. A previewed page is served like a site rooted at its document's folder; these
// rules turn an address into a path beneath that root, or refuse it with a reason.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace ostrivel {

// The scheme through which the pane shows preview files and what they refer to.
inline constexpr std::string_view kPreviewScheme = "ostrivel-file";

// Why a request gets nothing.
enum class Refusal {
  kMalformedAddress,  // not "<scheme>://<host>/<path>", or a broken percent escape
  kUnknownSite,       // a host the pane never asked for (another run, a guess)
  kForeignOrigin,     // asked for by a page of another origin (a web page, another preview)
  kEncodedSeparator,  // "%2F" or a zero byte: one path segment that names several
  kOutsideRoot,       // ".." above the root, or a link leading out of it
  kNoRoot,            // a pasted page without a document reaches only itself
  kNotRegularFile,    // a folder, FIFO, device, socket or a file of /proc or /sys
  kOtherPreview,      // another preview's file in the temporary folder
  kUnreadable,        // missing, or the system refused to open it
  kHidden,            // a file or folder whose name starts with a dot (.ssh, .git, .config)
  kBesideOnly,        // a subfolder of a root too wide to serve whole (home, /, /usr)
  kNotForScripts,     // a script read of a file that is no web file or has other hard links
  kOnlyAsPage,        // such a file asked for as a script, style sheet, picture, media or font
};

// How the page will use what it asked for.
enum class Use {
  kPage,       // a page of its own: one the user goes to, or a frame's
  kEmbedded,   // taken into the page by the engine: script, style sheet, picture, media, font
  kScriptRead  // bytes the page's scripts get to read (fetch, XHR: such requests name an Origin)
};

// Who asks, from what the engine put into the request. Only the engine sets these headers for
// what it loads itself: a page's scripts cannot ask without an Origin except for an answer they
// cannot read, and a navigation asks for markup first ("text/html,…"), which no picture,
// style sheet, script or font does.
Use UseOfRequest(bool names_origin, std::string_view accept);

// A short Chinese reason (UTF-8) for the engine's error page.
std::string_view RefusalReasonUtf8(Refusal refusal);

// A preview address taken apart: "ostrivel-file://<host><path>?query#fragment".
struct PreviewAddress {
  std::string host;
  std::string path;  // still percent-encoded, starts with "/"
};
std::optional<PreviewAddress> ParsePreviewAddress(std::string_view uri);

// The origin the engine gives pages of `host`, as an Origin header names it.
std::string PreviewOrigin(std::string_view host);

// Whether a request that carries `origin` (nullopt: no Origin header) may be answered for
// `host`. Only the site's own pages may ask: a web page, a page of another preview or an
// opaque ("null") origin gets nothing.
bool IsOwnOrigin(const std::optional<std::string>& origin, std::string_view host);

// The address path as a path relative to the site's root ("img/a.png"), with "." and empty
// segments dropped and ".." applied; or a refusal when it is malformed, holds an encoded
// separator or zero byte, or climbs above the root. The root itself gives "".
std::variant<std::string, Refusal> RelativePathForAddress(std::string_view address_path);

// Whether `name` has the form the program gives its preview files ("1a2b.tmp").
bool IsPreviewFileName(std::string_view name);

// Whether a relative path holds a segment whose name starts with a dot.
bool HasHiddenSegment(std::string_view relative);

// Whether a file name ends in the extension of a file people publish with a page: pages,
// style sheets, scripts, JSON, text, XML, CSV, SVG, pictures, fonts, media, wasm.
bool IsWebFileName(std::string_view name);

// The media type a file of that name is served as: the web type of its extension, or
// "text/plain" for any other name.
std::string_view MediaTypeForName(std::string_view name);

// Whether a document's folder (its real path) is too wide to be served as a site: "/", a
// folder directly beneath it (/home, /root, /etc, /usr, /var, /tmp), a home folder or one
// above it, or the temporary folder itself. Such a root serves only what lies beside the
// document.
bool IsWideRoot(std::string_view real_folder, std::span<const std::string> real_home_folders,
                std::string_view real_temp_folder);

// What is known of a located file beneath a site's root.
struct ServedFileFacts {
  std::string_view address_relative;  // as the address names it
  std::string_view real_relative;     // where it leads after links, relative to the root
  bool wide_root = false;
  unsigned long link_count = 1;
  Use use = Use::kPage;
};

// Why the file may not be served for that use; nullopt when it may.
std::optional<Refusal> RefusalForServing(const ServedFileFacts& facts);

// Whether a page may take the file in (as a script, style sheet, picture, media, font, frame)
// or read it: a web file with a single link, by the name asked for and by the name a link
// leads to. A second hard link may be a way out of the folder that no path check can see, and
// a file of any other kind (".env", "wallet", "keys.dat") is not what its page says it is: it
// is served only as a page of its own that the user goes to, as plain text in a sandbox.
bool MayBeEmbedded(const ServedFileFacts& facts);

}  // namespace ostrivel
