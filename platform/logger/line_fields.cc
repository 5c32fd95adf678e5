/*
 * Lists an entry's fields as keys and pointers into data, so data must outlive the result.
 */
#include "platform/logger/line_fields.h"

#include <algorithm>

namespace platform::logger::internal {

std::vector<LineField> LineFields(const Fields& data) {
  struct Clash {
    std::string_view key, moved;
  };
  static constexpr Clash kClashes[] = {
      {"level", "fields.level"}, {"msg", "fields.msg"}, {"time", "fields.time"}};

  std::vector<LineField> out;
  out.reserve(data.size());
  std::vector<LineField> moved;
  for (const auto& [key, value] : data) {
    const Clash* clash = nullptr;
    for (const Clash& c : kClashes) {
      if (key == c.key) clash = &c;
    }
    if (clash) {
      moved.push_back({clash->moved, &value});
    } else {
      out.push_back({key, &value});
    }
  }
  if (moved.empty()) return out;  // already in key order
  // A moved field replaces a field that has its new key.
  std::erase_if(out, [&](const LineField& f) {
    return std::any_of(moved.begin(), moved.end(),
                       [&](const LineField& m) { return m.key == f.key; });
  });
  out.insert(out.end(), moved.begin(), moved.end());
  // The appended moved fields break key order, so the whole list is sorted again.
  std::sort(out.begin(), out.end(),
            [](const LineField& a, const LineField& b) { return a.key < b.key; });
  return out;
}

}  // namespace platform::logger::internal
