/*
 * Builds three lookup tables once, in Init, and serves them read-only afterwards, so the accessors
 * must not be called before Init. One table maps data-event keys to integer statistic names. The
 * other two share the same three region keys, mapping each key to an elapsed-time statistic and to
 * a histogram stage name.
 */
#include "internal/git/trace2hooks/trace2hooks.h"

#include "platform/pkginit/state.h"

namespace korrin::git::trace2hooks {
namespace {

struct packageState {
  static constexpr const char* kPackage = "trace2hooks";
  Table statsIntData;
  Table statsElapsedTimes;
  Table histogramStageNames;
};

const packageState& built() { return platform::pkginit::Get<packageState>(); }

}  // namespace

void Init() {
  platform::pkginit::BuildOnce<packageState>([](packageState& s) {
    s.statsIntData = {
        {"data:pack-objects:write_pack_file/wrote", "pack_objects.written_object_count"},
        {"data:pack-objects:loosen_unused_packed_objects/loosened",
         "pack_objects.loosened_unused_packed_objects"},
        {"data:pack-objects:stdin_packs_found", "pack_objects.stdin_packs_found"},
        {"data:pack-objects:stdin_packs_hints", "pack_objects.stdin_packs_hints"},
    };
    s.statsElapsedTimes = {
        {"pack-objects:enumerate-objects", "pack_objects.enumerate_objects_ms"},
        {"pack-objects:prepare-pack", "pack_objects.prepare_pack_ms"},
        {"pack-objects:write-pack-file", "pack_objects.write_pack_file_ms"},
    };
    // Each stage name is its region key without the "pack-objects:" category; for example,
    // "pack-objects:prepare-pack" becomes "prepare-pack".
    s.histogramStageNames = {
        {"pack-objects:enumerate-objects", "enumerate-objects"},
        {"pack-objects:prepare-pack", "prepare-pack"},
        {"pack-objects:write-pack-file", "write-pack-file"},
    };
  });
}

const Table& statsIntData() { return built().statsIntData; }
const Table& statsElapsedTimes() { return built().statsElapsedTimes; }
const Table& histogramStageNames() { return built().histogramStageNames; }

}  // namespace korrin::git::trace2hooks
