// What the trace2 hooks read from the trace2 output of Git's pack-objects. Keys are data-event keys
// ("data:<category>:<key>") and region keys ("<category>:<label>"). Init() builds the tables once
// at start-up, before they are used.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace korrin::git::trace2hooks {

using Table = std::map<std::string, std::string, std::less<>>;

// Builds the three tables. A second call does nothing.
void Init();

// Data-event key to the name of the integer statistic that reports its value.
const Table& statsIntData();
// Region key to the name of the statistic that reports the region's elapsed time.
const Table& statsElapsedTimes();
// Region key to the stage name under which a histogram records the region.
const Table& histogramStageNames();

}  // namespace korrin::git::trace2hooks
