// The scheme through which the browser pane shows previews. Each preview is a site of its own:
// a fresh, unguessable host whose root holds the preview file and, beside it, what lies
// beneath the folder of the user's document, like a local web server rooted there. Nothing
// else is served, web pages get nothing, and files are opened off the GUI thread.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "codepage/text_encoding.h"

namespace ostrivel {

// Registers the scheme and its security rules on `context`; once per context.
void RegisterPreviewScheme(WebKitWebContext* context);

// A new site for one preview and the address of its page. The page is the file at
// `preview_path`, always served as HTML in `charset` (the engine reads it so, whatever the
// page declares); the page's relative addresses name files beneath `folder`, or nothing when
// `folder` is empty. GUI thread only.
std::string AddPreviewSite(const std::string& preview_path, const std::string& folder,
                           codepage::TextEncoding charset = codepage::TextEncoding::kGbk);

// The site of `uri` answers for its page with the file at `preview_path` from now on (a newer
// test of the same page, whose styles the page shown took without being loaded again): should
// the page load itself again, it gets the text it shows. GUI thread only.
void ServeSitePageFrom(const std::string& uri, const std::string& preview_path);

// The file's path beneath the document's folder when `uri` was answered with a file that only a
// page the user goes to may show (as plain text, in a sandbox): a frame must not show it.
// Nullopt for any other address. GUI thread only.
std::optional<std::string> PageOnlyFileOf(const std::string& uri);

// The file beneath the document's folder that `uri` names on a preview site (whether or not it
// exists); nullopt for any other address, the page itself, or a site with no folder. GUI
// thread only.
std::optional<std::string> LocalFileOf(const std::string& uri);

}  // namespace ostrivel
