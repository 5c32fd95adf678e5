// Test support: bytes written as hexadecimal text, and a builder for hand-made stream input.
#pragma once

#include <cctype>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "platform/wire/primitives.h"

namespace platform::wire::testing {

// "FF 82 01" -> the bytes; blanks and line breaks are ignored.
inline std::string Hex(std::string_view text) {
  std::string out;
  int hi = -1;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<char>(hi << 4 | v));
      hi = -1;
    }
  }
  return out;
}

// The bytes as "ff 82 01".
inline std::string ToHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Builds bytes step by step: B().U(3).S("x").I(-65).str().
class B {
 public:
  B& U(uint64_t v) {
    AppendUint(s_, v);
    return *this;
  }
  B& I(int64_t v) {
    AppendInt(s_, v);
    return *this;
  }
  B& S(std::string_view v) {
    AppendText(s_, v);
    return *this;
  }
  B& X(std::string_view hex) {
    s_ += Hex(hex);
    return *this;
  }
  B& Raw(std::string_view bytes) {
    s_.append(bytes);
    return *this;
  }
  // A counted block: the byte count, then the bytes.
  B& Counted(const std::string& bytes) {
    AppendUint(s_, bytes.size());
    s_.append(bytes);
    return *this;
  }
  const std::string& str() const { return s_; }
  operator std::string() const { return s_; }

 private:
  std::string s_;
};

// A message: its byte count, then its body.
inline std::string Msg(const std::string& body) { return B().Counted(body); }

// Definitions, as a writer sends them: ...Body is the definition itself (for use inside an
// interface value), the other the whole message.
struct FieldDef {
  std::string name;
  int32_t id;
};
inline std::string StructDefBody(int32_t id, std::string_view name,
                                 std::initializer_list<FieldDef> fields) {
  B b;
  b.I(-id).X("03 01 01").S(name).X("01").I(id).X("00");
  if (fields.size() > 0) {
    b.X("01").U(fields.size());
    for (const FieldDef& f : fields) b.X("01").S(f.name).X("01").I(f.id).X("00");
  }
  return b.X("00 00");
}
inline std::string StructDef(int32_t id, std::string_view name,
                             std::initializer_list<FieldDef> fields) {
  return Msg(StructDefBody(id, name, fields));
}
inline std::string SliceDef(int32_t id, std::string_view name, int32_t elem) {
  return Msg(B().I(-id).X("02 01 01").S(name).X("01").I(id).X("00 01").I(elem).X("00 00"));
}
inline std::string ArrayDef(int32_t id, std::string_view name, int32_t elem, int64_t len) {
  return Msg(
      B().I(-id).X("01 01 01").S(name).X("01").I(id).X("00 01").I(elem).X("01").I(len).X("00 00"));
}
inline std::string MapDef(int32_t id, std::string_view name, int32_t key, int32_t elem) {
  return Msg(
      B().I(-id).X("04 01 01").S(name).X("01").I(id).X("00 01").I(key).X("01").I(elem).X("00 00"));
}
inline std::string EncoderDef(int32_t id, std::string_view name) {
  return Msg(B().I(-id).X("05 01 01").S(name).X("01").I(id).X("00 00 00"));
}

// Runs fn in a child process, which starts from this process's state, and returns what fn
// returns ("<child failed>" if it did not finish). Writer numbering is process-wide and only grows;
// a test that checks identifiers encodes in a child of a process that never encodes, so that its
// numbering starts from 65.
inline std::string InChildProcess(const std::function<std::string()>& fn) {
  int fds[2];
  if (::pipe(fds) != 0) return "<child failed>";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out = fn();
    const char* p = out.data();
    size_t left = out.size();
    while (left > 0) {
      ssize_t n = ::write(fds[1], p, left);
      if (n <= 0) ::_exit(1);
      p += n;
      left -= static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "<child failed>";
  }
  return out;
}

}  // namespace platform::wire::testing
