/*
 * Builds the configuration package's shared state once in Init: the compiled key pattern, the
 * names of the packed executables and three pack-objects cache errors. Each accessor returns a
 * reference into that state, so Init must run before any of them.
 */
#include "internal/korrin/config/config.h"

#include <memory>

#include "platform/pkginit/state.h"
#include "platform/regexp/regexp.h"

namespace korrin::config {
namespace {

namespace errors = platform::errors;

struct packageState {
  static constexpr const char* kPackage = "config";
  std::unique_ptr<RE2> configKeyRegex;
  // The transparent comparator std::less<> lets the set be searched with a string_view or C string
  // without building a std::string.
  std::set<std::string, std::less<>> packedBinaries;
  errors::Error errPackObjectsCacheNegativeMaxAge;
  errors::Error errPackObjectsCacheNoStorages;
  errors::Error errPackObjectsCacheRelativePath;
};

const packageState& built() { return platform::pkginit::Get<packageState>(); }

}  // namespace

void Init() {
  platform::pkginit::BuildOnce<packageState>([](packageState& s) {
    // "*-/" in the class is a range covering *+,-./. So "core.bare" matches, "core" fails because
    // no dotted part follows, and "my_section.key" fails because the first part allows only
    // letters and digits.
    s.configKeyRegex = platform::regexp::MustCompile(R"(^[[:alnum:]]+(\.[*-/_:@a-zA-Z0-9]+)+$)");
    s.packedBinaries = {"korrin-hooks", "korrin-ssh", "korrin-wexfold", "korrin-lfs-smudge",
                        "korrin-gpg"};
    s.errPackObjectsCacheNegativeMaxAge =
        errors::New("pack_objects_cache.max_age cannot be negative");
    s.errPackObjectsCacheNoStorages =
        errors::New("pack_objects_cache: cannot pick default cache directory: no storages");
    s.errPackObjectsCacheRelativePath =
        errors::New("pack_objects_cache: storage directory must be absolute path");
  });
}

const RE2& configKeyRegex() { return *built().configKeyRegex; }

const std::set<std::string, std::less<>>& packedBinaries() { return built().packedBinaries; }

const errors::Error& errPackObjectsCacheNegativeMaxAge() {
  return built().errPackObjectsCacheNegativeMaxAge;
}
const errors::Error& errPackObjectsCacheNoStorages() {
  return built().errPackObjectsCacheNoStorages;
}
const errors::Error& errPackObjectsCacheRelativePath() {
  return built().errPackObjectsCacheRelativePath;
}

}  // namespace korrin::config
