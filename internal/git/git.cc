/*
 * Builds the package state once. Init hands a builder lambda for gitPackageState to
 * platform::pkginit::BuildOnce; the lambda registers the counters, compiles the patterns, creates
 * the error values, makes the injector and the sanitizer, and calls the reference and
 * command-table builders. Every accessor below reads its field through built(). byteReplacer maps
 * each byte through two 256-entry tables, one saying whether the byte is replaced and one holding
 * its replacement text.
 */
#include "internal/git/git.h"

#include "internal/git/command_description.h"
#include "internal/git/package_state.h"
#include "internal/git/reference.h"
#include "platform/regexp/regexp.h"
#include "pondrel/tracing/tracing.h"

namespace korrin::git {
namespace {

namespace errors = platform::errors;
namespace metrics = platform::metrics;
using platform::regexp::MustCompile;

}  // namespace

void Init() {
  platform::pkginit::BuildOnce<gitPackageState>([](gitPackageState& s) {
    s.badBitmapRequestCount = metrics::NewCounterVec(
        {.Name = "korrin_bad_bitmap_request_total",
         .Help = "RPC calls during which there was not exactly 1 packfile bitmap"},
        {"method", "bitmaps"});
    metrics::MustRegister(s.badBitmapRequestCount);

    s.refsAllowed =
        MustCompile("HEAD|(refs/(heads|tags|keep-around|merge-requests|environments|notes)/)");

    s.errInvalidArg = errors::New("invalid argument");
    s.errHookPayloadRequired = errors::New("hook payload is required but not configured");

    // Anchored at both ends: "a-b" and "a-" match, while "-a" and the empty string do not.
    s.actionRegex = MustCompile("^[[:alnum:]]+[-[:alnum:]]*$");
    // Anchored only at the start, so "--x=1" matches on its first two characters and whatever
    // follows is not checked.
    s.flagRegex = MustCompile("^(-|--)[[:alnum:]]");

    s.errNotConfigured = errors::New("execution environment is not configured");

    // Fills reference tables kept outside s, which is why it is a separate call.
    buildValidRefUpdateTypes();

    s.envInjector = pondrel::tracing::NewEnvInjector();

    s.errPayloadNotFound = errors::New("no hooks payload found in environment");

    // (?m) lets ^ and $ match at every line boundary, so a pointer line is found anywhere in a
    // multi-line text.
    s.lfsOIDRe = MustCompile("(?m)^oid sha256:[0-9a-f]{64}$");
    s.lfsSizeRe = MustCompile("(?m)^size [0-9]+$");

    s.gitProtocolRequests = metrics::NewCounterVec(
        {.Name = "korrin_git_protocol_requests_total", .Help = "Counter of Git protocol requests"},
        {"grpc_service", "grpc_method", "git_protocol"});
    metrics::MustRegister(s.gitProtocolRequests);

    // buildCommandDescriptions puts the hidden reference prefixes into the receive-pack and
    // upload-pack entries, so the prefix table is built first. buildCommandDescriptions also
    // counts the processors.
    buildInternalRefPrefixes();
    buildCommandDescriptions();

    s.errReferenceNotFound = errors::New("reference not found");
    s.errReferenceAmbiguous = errors::New("reference is ambiguous");
    s.errAlreadyExists = errors::New("already exists");
    s.errNotFound = errors::New("not found");

    // Every replacement is the empty text, so line feeds, "<" and ">" are deleted: "A <a@b>\n"
    // becomes "A a@b".
    s.signatureSanitizer = std::make_unique<byteReplacer>(
        std::initializer_list<std::pair<char, std::string_view>>{{'\n', ""}, {'<', ""}, {'>', ""}});
  });
}

metrics::CounterVec& badBitmapRequestCount() { return *built().badBitmapRequestCount; }
metrics::CounterVec& gitProtocolRequests() { return *built().gitProtocolRequests; }

const RE2& refsAllowed() { return *built().refsAllowed; }
const RE2& actionRegex() { return *built().actionRegex; }
const RE2& flagRegex() { return *built().flagRegex; }
const RE2& lfsOIDRe() { return *built().lfsOIDRe; }
const RE2& lfsSizeRe() { return *built().lfsSizeRe; }

const errors::Error& ErrInvalidArg() { return built().errInvalidArg; }
const errors::Error& ErrHookPayloadRequired() { return built().errHookPayloadRequired; }
const errors::Error& ErrNotConfigured() { return built().errNotConfigured; }
const errors::Error& ErrPayloadNotFound() { return built().errPayloadNotFound; }
const errors::Error& ErrReferenceNotFound() { return built().errReferenceNotFound; }
const errors::Error& ErrReferenceAmbiguous() { return built().errReferenceAmbiguous; }
const errors::Error& ErrAlreadyExists() { return built().errAlreadyExists; }
const errors::Error& ErrNotFound() { return built().errNotFound; }

// The byte is indexed as unsigned char, so chars above 127, which are negative when char is
// signed, land in 128 to 255. A later pair for the same byte overwrites the earlier one.
byteReplacer::byteReplacer(std::initializer_list<std::pair<char, std::string_view>> replacements) {
  for (const auto& [from, to] : replacements) {
    auto b = static_cast<unsigned char>(from);
    replaced_[b] = true;
    replacement_[b] = std::string(to);
  }
}

std::string byteReplacer::Replace(std::string_view text) const {
  std::string out;
  // Reserves the input length, which is exact when every replacement is one byte or empty. Longer
  // replacements only make the string grow past it.
  out.reserve(text.size());
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (replaced_[b]) {
      out += replacement_[b];
    } else {
      out.push_back(c);
    }
  }
  return out;
}

const pondrel::tracing::EnvInjector& envInjector() { return built().envInjector; }

const byteReplacer& signatureSanitizer() { return *built().signatureSanitizer; }

}  // namespace korrin::git
