// Lexical operations on slash-separated paths. Nothing here touches the file system.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace platform::filepath {

// The shortest path that names the same file as path, by lexical processing alone: runs of "/"
// become one, "." elements go, a ".." element goes together with the element before it (when that
// is not ".." itself), and ".." right after the root goes. No trailing "/" is kept unless the
// result is the root. The empty path gives ".".
std::string Clean(std::string_view path);

// The non-empty elements joined with "/" and cleaned; no non-empty element gives "".
std::string Join(std::initializer_list<std::string_view> elements);

}  // namespace platform::filepath
