/*
 * Checks the three tables that Init builds: their contents and how their keys relate.
 */
#include "internal/git/trace2hooks/trace2hooks.h"

#include <gtest/gtest.h>

namespace korrin::git::trace2hooks {
namespace {

TEST(Trace2HooksTest, Tables) {
  Init();
  // Only two of the four integer entries are checked by value, so the size check keeps an extra
  // entry from going unnoticed.
  EXPECT_EQ(statsIntData().size(), 4u);
  EXPECT_EQ(statsIntData().at("data:pack-objects:write_pack_file/wrote"),
            "pack_objects.written_object_count");
  EXPECT_EQ(statsIntData().at("data:pack-objects:loosen_unused_packed_objects/loosened"),
            "pack_objects.loosened_unused_packed_objects");
  EXPECT_EQ(statsElapsedTimes(),
            (Table{
                {"pack-objects:enumerate-objects", "pack_objects.enumerate_objects_ms"},
                {"pack-objects:prepare-pack", "pack_objects.prepare_pack_ms"},
                {"pack-objects:write-pack-file", "pack_objects.write_pack_file_ms"},
            }));
  EXPECT_EQ(histogramStageNames(), (Table{
                                       {"pack-objects:enumerate-objects", "enumerate-objects"},
                                       {"pack-objects:prepare-pack", "prepare-pack"},
                                       {"pack-objects:write-pack-file", "write-pack-file"},
                                   }));
  // Region keys and data-event keys are disjoint.
  for (const auto& [key, stat] : statsIntData()) {
    // Data-event keys carry the "data:" prefix, and none of them appears as a region key in the
    // histogram table.
    EXPECT_TRUE(key.starts_with("data:")) << key;
    EXPECT_EQ(histogramStageNames().count(key), 0u) << key;
  }
  for (const auto& [key, stat] : statsElapsedTimes()) {
    // Every elapsed-time statistic ends in "_ms", and each of its region keys also has a histogram
    // stage name.
    EXPECT_TRUE(stat.ends_with("_ms")) << stat;
    EXPECT_EQ(histogramStageNames().count(key), 1u) << key;
  }
}

}  // namespace
}  // namespace korrin::git::trace2hooks
