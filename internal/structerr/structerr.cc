/*
 * Builds structured errors and turns them back into gRPC statuses. newError first replaces each
 * error argument that hides a status carrier with a structured error holding that status's code,
 * message and decoded details. It then formats and takes the code of the first structured error
 * the result reveals. Details and metadata are stored per value but gathered along the
 * single-cause wrap chain: GRPCStatus packs all details into a google.rpc.Status, and Is compares
 * two such statuses. The With methods copy the value and change only the copy.
 */
#include "internal/structerr/structerr.h"

#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <utility>

#include "platform/errors/errorf.h"
#include "proto/status.pb.h"

namespace korrin::structerr {
namespace {

namespace errors = platform::errors;
namespace pb = google::protobuf;

// The details of a serialised google.rpc.Status, each decoded into a message of its type. A
// detail whose type is not known to this process, or whose bytes do not decode, is dropped.
std::vector<Detail> decodeDetails(const std::string& serialized) {
  std::vector<Detail> out;
  google::rpc::Status st;
  // An empty or unparsable payload yields no details rather than an error.
  if (serialized.empty() || !st.ParseFromString(serialized)) return out;
  for (const pb::Any& any : st.details()) {
    std::string type_name;
    // A detail is skipped, not failed, when its type URL cannot be split, its type is absent from
    // the generated pool, or its bytes do not unpack; for example, [unknown, good, broken, good]
    // gives two details.
    if (!pb::Any::ParseAnyTypeUrl(any.type_url(), &type_name)) continue;
    const pb::Descriptor* d =
        pb::DescriptorPool::generated_pool()->FindMessageTypeByName(type_name);
    if (d == nullptr) continue;
    const pb::Message* prototype = pb::MessageFactory::generated_factory()->GetPrototype(d);
    if (prototype == nullptr) continue;
    // New makes an owned, empty message of the detail's concrete type, so the result keeps that
    // type rather than staying an Any.
    std::shared_ptr<pb::Message> m(prototype->New());
    if (!any.UnpackTo(m.get())) continue;
    out.push_back(std::move(m));
  }
  return out;
}

// Packs m as google.protobuf.Any. A message that lacks required fields cannot be encoded.
errors::Error packDetail(const pb::Message& m, pb::Any* out) {
  // Checked first so that an unset required field is reported by name through
  // InitializationErrorString.
  if (!m.IsInitialized()) {
    return errors::Errorf("encoding %s: required fields not set: %s", m.GetTypeName(),
                          m.InitializationErrorString());
  }
  if (!out->PackFrom(m)) return errors::Errorf("encoding %s failed", m.GetTypeName());
  return errors::Error();
}

// The google.rpc.Status inside a status's details; empty when it has none.
google::rpc::Status statusProto(const grpc::Status& s) {
  google::rpc::Status p;
  // A parse failure leaves p empty, so an unreadable payload compares as having no details.
  if (!s.error_details().empty()) p.ParseFromString(s.error_details());
  return p;
}

bool statusesEqual(const grpc::Status& a, const grpc::Status& b) {
  if (a.error_code() != b.error_code() || a.error_message() != b.error_message()) return false;
  // Details compare by type URL and packed bytes, in order, so separately built messages with
  // equal content match.
  google::rpc::Status pa = statusProto(a), pb = statusProto(b);
  if (pa.details_size() != pb.details_size()) return false;
  for (int i = 0; i < pa.details_size(); ++i) {
    if (pa.details(i).type_url() != pb.details(i).type_url() ||
        pa.details(i).value() != pb.details(i).value()) {
      return false;
    }
  }
  return true;
}

}  // namespace

ErrorPtr newError(grpc::StatusCode code, std::string_view format,
                  std::span<const platform::fmt::Arg> args) {
  using platform::fmt::Arg;
  std::vector<Arg> converted;
  converted.reserve(args.size());
  for (const Arg& a : args) {
    // Non-error, empty and already structured arguments (any As finds along the chain) pass
    // unchanged and keep their own code and details.
    if (a.kind() != Arg::Kind::kError || !a.err() || errors::As<Error>(a.err())) {
      converted.push_back(a);
      continue;
    }
    // Searches the argument's chain for the first error that can give a status, for example a
    // StatusError under a plain Errorf wrapper.
    errors::Error carrier = errors::Find(a.err(), [](const errors::Error& e) {
      return dynamic_cast<const grpcStatuser*>(e.get()) != nullptr;
    });
    if (!carrier) {
      converted.push_back(a);
      continue;
    }
    grpc::Status s = dynamic_cast<const grpcStatuser*>(carrier.get())->GRPCStatus();
    // When the argument itself is the carrier, the status message becomes the text ("M" rather
    // than "rpc error: code = NotFound desc = M"). When the carrier lies deeper, the argument's
    // full text is kept. Either way the new error wraps nothing.
    std::string text = carrier == a.err() ? s.error_message() : a.err().Text();
    std::shared_ptr<Error> e(new Error(errors::New(std::move(text)), s.error_code()));
    e->details_ = decodeDetails(s.error_details());
    converted.emplace_back(errors::Error(std::move(e)));
  }

  // Formats the converted list, so %w wraps the structured error built above instead of the
  // original argument.
  errors::Error formatted = errors::ErrorfArgs(format, converted);
  // Only the first structured error found counts; Unknown stops the search there.
  if (auto inner = errors::As<Error>(formatted)) {
    // The first structured error As finds decides the code unless it is Unknown; an inherited OK
    // is taken too, and %v arguments are not wrapped so they contribute nothing here.
    if (inner->Code() != grpc::StatusCode::UNKNOWN) code = inner->Code();
  }
  return ErrorPtr(new Error(std::move(formatted), code));
}

std::string Error::Text() const { return err_.Text(); }

errors::Error Error::Unwrap() const { return err_.Unwrap(); }

std::vector<const Error*> Error::errorChain() const {
  std::vector<const Error*> chain = {this};
  for (errors::Error cur = Unwrap(); cur; cur = cur.Unwrap()) {
    // Plain errors between structured ones are stepped over; the walk ends where Unwrap gives
    // none, as after a format with several %w.
    if (auto* s = dynamic_cast<const Error*>(cur.get())) chain.push_back(s);
  }
  return chain;
}

std::vector<Detail> Error::Details() const {
  std::vector<Detail> out;
  for (const Error* e : errorChain()) out.insert(out.end(), e->details_.begin(), e->details_.end());
  return out;
}

grpc::Status Error::GRPCStatus() const {
  std::vector<Detail> details = Details();
  // Without details the status has no payload at all, so error_details stays empty.
  if (details.empty()) return grpc::Status(code_, Text());
  google::rpc::Status proto;
  proto.set_code(static_cast<int32_t>(code_));
  proto.set_message(Text());
  for (const Detail& d : details) {
    // One unpackable detail turns the whole status into Internal without details, dropping the
    // original code and message.
    if (errors::Error err = packDetail(*d, proto.add_details())) {
      return grpc::Status(grpc::StatusCode::INTERNAL,
                          platform::fmt::Sprintf("marshaling error details: %v", err));
    }
  }
  return grpc::Status(code_, Text(), proto.SerializeAsString());
}

bool Error::Is(const errors::Error& target) const {
  // Only another structured error can match. The comparison is on statuses, so metadata plays no
  // part, and errors built separately with equal code, text and details are equal.
  auto* other = dynamic_cast<const Error*>(target.get());
  if (other == nullptr) return false;
  grpc::Status a = GRPCStatus(), b = other->GRPCStatus();
  // The error form of an OK status is none.
  if (a.ok() || b.ok()) return a.ok() && b.ok();
  return statusesEqual(a, b);
}

void Error::addMetadata(const errors::ErrorBase* e, std::map<std::string, std::string>& out) {
  std::vector<MetadataItem> contributed;
  // items points either at the structured error's own list or at the local copy of another kind's
  // contribution; any other error leaves it empty.
  const std::vector<MetadataItem>* items = &contributed;
  if (auto* s = dynamic_cast<const Error*>(e)) {
    items = &s->metadata_;
  } else if (auto* m = dynamic_cast<const ErrorMetadater*>(e)) {
    contributed = m->ErrorMetadata();
  }
  // emplace never overwrites, so the first value added for a key stays; since callers walk
  // outermost first, outer values win, and a list repeating a key keeps its earlier item.
  for (const MetadataItem& item : *items) out.emplace(item.Key, item.Value);
}

std::map<std::string, std::string> Error::Metadata() const {
  std::map<std::string, std::string> out;
  addMetadata(this, out);
  // Unlike errorChain, this walk also visits non-structured links, so ErrorMetadater kinds between
  // structured errors contribute.
  for (errors::Error cur = Unwrap(); cur; cur = cur.Unwrap()) addMetadata(cur.get(), out);
  return out;
}

std::vector<MetadataItem> Error::MetadataItems() const {
  std::vector<MetadataItem> items;
  for (auto& [key, value] : Metadata()) items.push_back(MetadataItem{key, value});
  return items;  // std::map orders keys byte for byte
}

ErrorPtr Error::WithDetail(Detail detail) const {
  std::shared_ptr<Error> copy(new Error(*this));
  copy->details_.push_back(std::move(detail));
  return copy;
}

ErrorPtr Error::WithGRPCCode(grpc::StatusCode code) const {
  std::shared_ptr<Error> copy(new Error(*this));
  copy->code_ = code;
  return copy;
}

ErrorPtr Error::WithMetadata(std::string key, std::string value) const {
  return WithMetadataItems({MetadataItem{std::move(key), std::move(value)}});
}

ErrorPtr Error::WithMetadataItems(std::vector<MetadataItem> items) const {
  std::shared_ptr<Error> copy(new Error(*this));
  for (MetadataItem& item : items) {
    // Existing keys are updated in place and new ones appended; items repeating a key leave the
    // last value, so {k:1},{k:2} ends with k=2.
    auto it = std::find_if(copy->metadata_.begin(), copy->metadata_.end(),
                           [&](const MetadataItem& m) { return m.Key == item.Key; });
    if (it != copy->metadata_.end()) {
      it->Value = std::move(item.Value);
    } else {
      copy->metadata_.push_back(std::move(item));
    }
  }
  return copy;
}

std::map<std::string, std::string> ExtractMetadata(const errors::Error& err) {
  std::map<std::string, std::string> out;
  // Starts at err itself, so a plain or empty error works too and yields an empty map when no link
  // holds metadata.
  for (errors::Error cur = err; cur; cur = cur.Unwrap()) Error::addMetadata(cur.get(), out);
  return out;
}

}  // namespace korrin::structerr
