// Test support: temporary directories and whole-file reads and writes. Failures stop the process:
// a test that cannot set up its files has nothing to say.
#pragma once

#include <string>
#include <string_view>

namespace platform::testutil {

// A fresh directory named "<prefix>-XXXXXX" under base, or under $TMPDIR (else /tmp) when base is
// empty. The caller removes it.
std::string MakeTempDir(std::string_view prefix, std::string_view base = {});

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view content);

}  // namespace platform::testutil
