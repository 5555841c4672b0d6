#pragma once
// The one place that decides which files a movie may read: only files in
// its own folder. Scripts' loads (loadMovie, MovieClipLoader, XML,
// LoadVars) and the movies ImportAssets names all go through it.
#include <optional>
#include <string>

namespace swf {

// The file a URL names in the movie's folder; nothing, with the reason, for
// web addresses, absolute paths, paths that leave the folder (also through
// links) and files that are not there.
std::optional<std::string> localFile(const std::string& folder, const std::string& url, std::string* why);

} // namespace swf
