/*
 * Creates temporary directories and reads and writes whole files in binary mode for tests, calling
 * Panic on any failure instead of returning an error.
 */
#include "platform/testutil/files.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "platform/errors/panic.h"

namespace platform::testutil {

std::string MakeTempDir(std::string_view prefix, std::string_view base) {
  std::string dir(base);
  if (dir.empty()) {
    const char* tmp = getenv("TMPDIR");
    dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  }
  // mkdtemp replaces the six trailing X characters in place, so templ holds the directory's real
  // name when it succeeds.
  std::string templ = dir + "/" + std::string(prefix) + "-XXXXXX";
  if (mkdtemp(templ.data()) == nullptr) Panic("cannot make a temporary directory " + templ);
  return templ;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Panic("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // The stream state is checked only after the write, so a file that could not be opened is also
  // caught here.
  if (!out) Panic("cannot write " + path);
}

}  // namespace platform::testutil
