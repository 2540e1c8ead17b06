// POSIX path texts, worked on as bytes: "/" is the only separator, nothing touches the file
// system, and bytes that are not UTF-8 pass through unchanged ("/" and "." never occur inside
// a UTF-8 sequence). The results follow Node's `path.posix`, which page authors know.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace shell::path_text {

bool is_absolute(std::string_view path);
// Folds "." and ".." and repeated separators; keeps one trailing separator; "" gives ".".
std::string normalize(std::string_view path);
// Joins the non-empty parts with "/" and normalizes; no non-empty part gives ".".
std::string join(const std::vector<std::string>& parts);
// Works from the last part back until a part is absolute, then `base` (an absolute
// directory, the working directory for pages) in front; normalized, no trailing separator.
std::string resolve(const std::vector<std::string>& parts, std::string_view base);
// Trailing separators do not count: dirname("/a/b/") is "/a"; "a" gives ".", "/" gives "/".
std::string dirname(std::string_view path);
// The last part without trailing separators, and without `suffix` when it ends in it and is
// longer than it.
std::string basename(std::string_view path, std::string_view suffix = {});
// From the last "." of the last part on; "" when there is none or the part starts with its only ".".
std::string extname(std::string_view path);

}  // namespace shell::path_text
