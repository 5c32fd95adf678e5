// Test support: the check counter's series as the default registry exposes them.
#pragma once

#include <map>
#include <sstream>
#include <string>

#include "platform/metrics/metrics.h"

namespace korrin::featureflag::testutil {

inline std::string Exposition() {
  return platform::metrics::TextFormat(platform::metrics::DefaultRegistry().Gather());
}

// The series of "korrin_feature_flag_checks_total", by label text ("enabled=\"true\",flag=\"x\"").
inline std::map<std::string, double> FlagCheckSeries() {
  const std::string prefix = "korrin_feature_flag_checks_total{";
  std::map<std::string, double> series;
  std::istringstream lines(Exposition());
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    size_t end = line.rfind("} ");
    series[line.substr(prefix.size(), end - prefix.size())] = std::stod(line.substr(end + 2));
  }
  return series;
}

}  // namespace korrin::featureflag::testutil
