/*
 * Tests of the Git package's start-up state. The suite runs Init once before any test, and each
 * test then reads what Init built through the package's accessors. The tests cover the metric
 * counters, the reference and argument patterns, the internal reference table, the valid
 * reference-update characters, the environment injector and the signature sanitizer. Tests only
 * read that state, so their order does not matter.
 */
#include "internal/git/git.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "internal/git/reference.h"
#include "pondrel/correlation/correlation.h"

namespace korrin::git {
namespace {

namespace metrics = platform::metrics;

class GitPackageTest : public ::testing::Test {
 protected:
  // Init runs once for the whole suite, before the first test, because every accessor used below
  // reads the state it builds.
  static void SetUpTestSuite() { Init(); }
};

TEST_F(GitPackageTest, CountersAreRegistered) {
  // The default registry refuses a second collector with the same name and labels.
  auto again = metrics::NewCounterVec(
      {.Name = "korrin_bad_bitmap_request_total",
       .Help = "RPC calls during which there was not exactly 1 packfile bitmap"},
      {"method", "bitmaps"});
  // This registration is expected to be refused, so the check passes only when Init has already
  // registered a counter with the same name and labels; the protocol counter below is checked the
  // same way.
  EXPECT_TRUE(metrics::Register(again));
  auto protocol = metrics::NewCounterVec(
      {.Name = "korrin_git_protocol_requests_total", .Help = "Counter of Git protocol requests"},
      {"grpc_service", "grpc_method", "git_protocol"});
  EXPECT_TRUE(metrics::Register(protocol));

  // The text format lists labels sorted by name, not in declaration order, so the expected line
  // reads git_protocol, grpc_method, grpc_service; one increment gives the value 1.
  gitProtocolRequests().WithLabelValues({"svc", "Method", "version=2"})->Inc();
  // Add(2) on a fresh label set gives 2. The same sorting prints bitmaps before method.
  badBitmapRequestCount().WithLabelValues({"m", "0"})->Add(2);
  // Substring searches keep the checks independent of any other metrics in the default registry,
  // and on failure the whole dump is printed.
  std::string text = metrics::TextFormat(metrics::DefaultRegistry().Gather());
  EXPECT_NE(text.find("# HELP korrin_git_protocol_requests_total Counter of Git protocol "
                      "requests\n# TYPE korrin_git_protocol_requests_total counter\n"
                      "korrin_git_protocol_requests_total{git_protocol=\"version=2\","
                      "grpc_method=\"Method\",grpc_service=\"svc\"} 1\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("korrin_bad_bitmap_request_total{bitmaps=\"0\",method=\"m\"} 2\n"),
            std::string::npos)
      << text;
}

// Each pattern is tried with PartialMatch, so any anchoring must come from the pattern itself.
// "x/refs/heads/" matches because the allowed prefix may occur inside the text. "log\n", "x-n", "
// oid ..." and "size 12 " fail, which shows those patterns are bound at the start or the end. The
// OID must be exactly 64 lower-case hexadecimal digits, and both LFS patterns find their line
// inside multi-line text.
TEST_F(GitPackageTest, Patterns) {
  struct {
    const RE2& re;
    std::string text;
    bool want;
  } cases[] = {
      {refsAllowed(), "HEAD", true},
      {refsAllowed(), "refs/heads/main", true},
      {refsAllowed(), "refs/tags/v1", true},
      {refsAllowed(), "refs/keep-around/abc", true},
      {refsAllowed(), "refs/merge-requests/1/head", true},
      {refsAllowed(), "refs/environments/1", true},
      {refsAllowed(), "refs/notes/commits", true},
      {refsAllowed(), "refs/heads/HEADLESS", true},
      {refsAllowed(), "x/refs/heads/", true},
      {refsAllowed(), "refs/pipelines/1", false},
      {refsAllowed(), "refs/remotes/origin/main", false},
      {refsAllowed(), "refs/heads", false},
      {refsAllowed(), "head", false},
      {actionRegex(), "rev-list", true},
      {actionRegex(), "a", true},
      {actionRegex(), "a-", true},
      {actionRegex(), "-a", false},
      {actionRegex(), "", false},
      {actionRegex(), "rev_list", false},
      {actionRegex(), "log\n", false},
      {actionRegex(), "l\xc3\xb6g", false},
      {flagRegex(), "-n", true},
      {flagRegex(), "--all", true},
      {flagRegex(), "--9=x y", true},
      {flagRegex(), "---x", false},
      {flagRegex(), "-", false},
      {flagRegex(), "--", false},
      {flagRegex(), "x-n", false},
      {lfsOIDRe(), "version x\noid sha256:" + std::string(64, 'a') + "\nsize 12\n", true},
      {lfsOIDRe(), "oid sha256:" + std::string(64, '0'), true},
      {lfsOIDRe(), "oid sha256:" + std::string(63, '0'), false},
      {lfsOIDRe(), "oid sha256:" + std::string(65, '0'), false},
      {lfsOIDRe(), "oid sha256:" + std::string(64, 'A'), false},
      {lfsOIDRe(), " oid sha256:" + std::string(64, '0'), false},
      {lfsSizeRe(), "version x\nsize 12\n", true},
      {lfsSizeRe(), "size 0", true},
      {lfsSizeRe(), "size ", false},
      {lfsSizeRe(), "size -1", false},
      {lfsSizeRe(), "size 12 ", false},
  };
  // On a mismatch the pattern text and the input are printed, since many cases share one pattern.
  for (const auto& c : cases) {
    EXPECT_EQ(RE2::PartialMatch(c.text, c.re), c.want) << c.re.pattern() << " on " << c.text;
  }
}

// The table is a map, so equality ignores the order in which prefixes are listed. The
// environments, merge-requests and pipelines prefixes are read-only, and the other three are
// hidden.
TEST_F(GitPackageTest, InternalRefPrefixes) {
  EXPECT_EQ(InternalRefPrefixes(), (InternalRefPrefixTable{
                                       {"refs/environments/", InternalReferenceTypeReadOnly},
                                       {"refs/keep-around/", InternalReferenceTypeHidden},
                                       {"refs/merge-requests/", InternalReferenceTypeReadOnly},
                                       {"refs/pipelines/", InternalReferenceTypeReadOnly},
                                       {"refs/remotes/", InternalReferenceTypeHidden},
                                       {"refs/tmp/", InternalReferenceTypeHidden},
                                   }));
  // The numeric values are pinned too, so renumbering the enumerators fails here.
  EXPECT_EQ(InternalReferenceTypeHidden, 1);
  EXPECT_EQ(InternalReferenceTypeReadOnly, 2);
}

TEST_F(GitPackageTest, RefUpdateTypes) {
  std::string valid;
  // Scanning all 256 byte values collects the valid ones in ascending byte order. That is why the
  // expected string is sorted and differs from the order in which buildValidRefUpdateTypes lists
  // them.
  for (int c = 0; c < 256; ++c) {
    if (RefUpdateType{static_cast<unsigned char>(c)}.Valid()) valid.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(valid, " !*+-=t");
  // Seven bits are set, one for each status character.
  EXPECT_EQ(validRefUpdateTypes().count(), 7u);
}

TEST_F(GitPackageTest, EnvInjectorHandsOnTheCorrelationID) {
  // The variable is cleared first, so the exact lists expected below do not depend on whether the
  // test process has it set.
  unsetenv("FERROX_TRACING");
  auto ctx = pondrel::correlation::ContextWithCorrelation(platform::context::Context::Background(),
                                                          "01HX");
  // With a correlation ID in the context, the injector keeps the given entries in order and
  // appends one CORRELATION_ID entry.
  EXPECT_EQ(envInjector()(ctx, {"PATH=/bin"}),
            (std::vector<std::string>{"PATH=/bin", "CORRELATION_ID=01HX"}));
  // Without a correlation ID, the entries come back unchanged.
  EXPECT_EQ(envInjector()(platform::context::Context::Background(), {"A=1"}),
            (std::vector<std::string>{"A=1"}));
}

// The sanitizer drops only the bytes '<', '>' and line feed, so "A <b>\n" becomes "A b". Carriage
// returns, tabs, quotes, non-ASCII bytes and an embedded NUL pass through.
TEST_F(GitPackageTest, SignatureSanitizer) {
  // The NUL case is built with an explicit length, since a plain literal would end at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"A <b>\n", "A b"},
      {"", ""},
      {"<<>>\n\n", ""},
      {"Jane \"J\" Doe\r\t\xff <jane@example.com>", "Jane \"J\" Doe\r\t\xff jane@example.com"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(signatureSanitizer().Replace(in), want);
}

}  // namespace
}  // namespace korrin::git
