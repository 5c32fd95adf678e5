// Reads arbitrary bytes as a TOML configuration entry on a thread with a 1 MiB stack, the stack the
// nesting bounds are made for. What the nesting scan lets through goes on to toml++, which builds
// and tears down its tree by recursion: where the scan reads a document otherwise than toml++ and
// lets through one that nests too deeply, the thread overflows its stack and the run crashes.
//
// What reads without error is read again with toml++ alone, and its tree must be within the bounds
// the scan keeps (see git_config_codec.h): a document the scan misreads shows there long before it
// is deep enough to overflow the stack.
//
// toml++ passes over a byte-order mark at the start, so each document is also read with one in
// front, and must come out the same: the same error text, positions included, or the same entry.
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "internal/korrin/config/git_config_codec.h"
#include "internal/korrin/config/toml.h"

namespace {

using korrin::config::GitConfig;

// Whether a node is an array or an inline table. The arrays that table headers make hold tables
// that are not inline, and are neither.
bool nests(const toml::node& node) {
  if (const toml::table* table = node.as_table()) return table->is_inline();
  const toml::array* array = node.as_array();
  if (array == nullptr) return false;
  for (const toml::node& element : *array) {
    if (const toml::table* table = element.as_table(); table != nullptr && !table->is_inline()) {
      return false;
    }
  }
  return true;
}

// Whether no path in the tree holds more than 128 keys, or more than 32 arrays and inline tables.
bool withinBounds(const toml::table& root) {
  struct Node {
    const toml::node* node;
    size_t keys, values;  // on the path to it, itself included
  };
  std::vector<Node> todo{{&root, 0, 0}};
  while (!todo.empty()) {
    const Node n = todo.back();
    todo.pop_back();
    if (n.keys > 128 || n.values > 32) return false;
    if (const toml::table* table = n.node->as_table()) {
      for (const auto& [key, child] : *table) {
        todo.push_back({&child, n.keys + 1, n.values + nests(child)});
      }
    } else if (const toml::array* array = n.node->as_array()) {
      for (const toml::node& child : *array) {
        todo.push_back({&child, n.keys, n.values + nests(child)});
      }
    }
  }
  return true;
}

struct Read {
  std::string_view toml;
  bool checkTree;
  std::string err;
  GitConfig entry;
};

void* fromTOML(void* arg) {
  Read& read = *static_cast<Read*>(arg);
  read.err = korrin::config::FromTOML(read.toml, &read.entry).Text();
  if (read.checkTree && read.err.empty()) {
    toml::parse_result result = toml::parse(read.toml);
    if (result.failed() || !withinBounds(result.table())) std::abort();
  }
  return nullptr;
}

Read fromTOMLOnSmallStack(std::string_view toml, bool checkTree) {
  Read read{toml, checkTree, {}, {}};
  pthread_attr_t attr;
  pthread_t thread;
  if (pthread_attr_init(&attr) != 0 || pthread_attr_setstacksize(&attr, 1 << 20) != 0 ||
      pthread_create(&thread, &attr, fromTOML, &read) != 0 || pthread_join(thread, nullptr) != 0) {
    std::abort();
  }
  pthread_attr_destroy(&attr);
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr std::string_view kMark = "\xEF\xBB\xBF";
  const std::string_view toml(reinterpret_cast<const char*>(data), size);
  const Read plain = fromTOMLOnSmallStack(toml, true);
  // With a second mark in front toml++ refuses what it reads with one.
  if (toml.starts_with(kMark)) return 0;
  const std::string marked = std::string(kMark) + std::string(toml);
  const Read withMark = fromTOMLOnSmallStack(marked, false);
  if (withMark.err != plain.err || !(withMark.entry == plain.entry)) std::abort();
  return 0;
}
