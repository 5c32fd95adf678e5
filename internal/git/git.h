// Start-up of the Git package and its package-level values: counters, patterns, error values, the
// environment injector for child processes and the sanitizer of signature texts. The subcommand
// table (command_description.h) and the reference tables (reference.h) are built by the same Init.
//
// Init() runs once at start-up, on the start-up thread, before anything here is used; afterwards
// everything is read-only and may be used from any thread.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/errors/error.h"
#include "platform/metrics/metrics.h"
#include "pondrel/tracing/tracing.h"

namespace korrin::git {

// In this order: registers badBitmapRequestCount, compiles refsAllowed, creates ErrInvalidArg and
// ErrHookPayloadRequired, compiles actionRegex and flagRegex, creates ErrNotConfigured, builds
// validRefUpdateTypes, makes envInjector, creates ErrPayloadNotFound, compiles lfsOIDRe and
// lfsSizeRe, registers gitProtocolRequests, builds InternalRefPrefixes, counts the processors and
// builds commandDescriptions, creates the four reference and object errors, makes
// signatureSanitizer. A second call does nothing.
void Init();

// "korrin_bad_bitmap_request_total", labels "method", "bitmaps".
platform::metrics::CounterVec& badBitmapRequestCount();
// "korrin_git_protocol_requests_total", labels "grpc_service", "grpc_method", "git_protocol".
platform::metrics::CounterVec& gitProtocolRequests();

// Reference names the repository checksum admits: "HEAD", or containing "refs/" and one of heads,
// tags, keep-around, merge-requests, environments, notes followed by "/". Unanchored.
const RE2& refsAllowed();
// A subcommand name: letters or digits, then letters, digits and hyphens.
const RE2& actionRegex();
// A command-line flag: "-" or "--" followed by a letter or digit.
const RE2& flagRegex();
// The "oid sha256:<64 hex>" line of a Git LFS pointer, on any line.
const RE2& lfsOIDRe();
// The "size <digits>" line of a Git LFS pointer, on any line.
const RE2& lfsSizeRe();

// Error values, compared by identity.
const platform::errors::Error& ErrInvalidArg();           // "invalid argument"
const platform::errors::Error& ErrHookPayloadRequired();  // "hook payload is required but not ..."
const platform::errors::Error& ErrNotConfigured();      // "execution environment is not configured"
const platform::errors::Error& ErrPayloadNotFound();    // "no hooks payload found in environment"
const platform::errors::Error& ErrReferenceNotFound();  // "reference not found"
const platform::errors::Error& ErrReferenceAmbiguous();  // "reference is ambiguous"
const platform::errors::Error& ErrAlreadyExists();       // "already exists"
const platform::errors::Error& ErrNotFound();            // "not found"

// The environment injector for the Git processes the package starts: adds the request's
// correlation identifier, the tracing configuration and the span to a child's environment.
const pondrel::tracing::EnvInjector& envInjector();

// Replaces single bytes of a text with fixed texts; every other byte stays.
class byteReplacer {
 public:
  byteReplacer(std::initializer_list<std::pair<char, std::string_view>> replacements);
  std::string Replace(std::string_view text) const;

 private:
  std::string replacement_[256];
  bool replaced_[256] = {};
};

// Deletes every line feed, "<" and ">" of a signature text.
const byteReplacer& signatureSanitizer();

}  // namespace korrin::git
