#pragma once

#include "domain/core/WorkspaceFolder.hpp"

#include <string>
#include <string_view>

namespace corvane::platform {

// Whether `path` names a location strictly inside the workspace folder, as the file system shows
// it now. The workspace must be absolute; it is standardised and its symbolic links resolved. A
// relative path counts from that folder. A path that does not exist yet is judged by its nearest
// existing ancestor (at most 128 components up), which must be a folder or a symbolic link and
// whose links are resolved before the stripped components are put back. The workspace itself is
// not inside; an escape through "..", an absolute path elsewhere or a link leading outside is
// not; neither is a dangling link, a path with a NUL character, or any answer of the file system
// other than "no such entry". Never fails; blocks briefly on file status queries.
bool isInsideWorkspace(std::string_view path, std::string_view workspace);

// The folder at `path` as the file system shows it: canonicalPath and isInsideWorkspace.
WorkspaceFolder workspaceFolder(std::string path);

} // namespace corvane::platform
