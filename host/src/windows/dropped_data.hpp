// Reading what a drag offers a window, by the drag's target (its data type),
// before the engine gets it. Pure text work, so a fuzz build compiles it
// alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qv::windows {

// Whether the data offered under `target` names a file of this machine: a
// "file:" URL on any of its lines, whatever the type ("text/uri-list",
// "_NETSCAPE_URL", "text/x-moz-url", any text). A drag that does is no one's
// to take: the engine would put the file's path into the page, as a link in
// an editor.
bool names_local_file(std::string_view target, std::string_view data);

// The URLs the data offers as addresses, which the engine would load into
// the window's page when the drop lands outside an editor; trimmed, at most
// a few.
std::vector<std::string> offered_urls(std::string_view target, std::string_view data);

}  // namespace qv::windows
