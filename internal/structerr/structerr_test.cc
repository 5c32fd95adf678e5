/*
 * Tests structured errors through their public behaviour: code inheritance through %w, conversion
 * of status carriers among the arguments, detail decoding and packing, status equality, and
 * metadata merging along a wrap chain. Helpers build LimitError details, statuses with packed
 * details, a carrier that is not a structured error, and an ErrorMetadater with clashing and
 * repeated keys. A proto2 message built at run time with an unset required field makes packing
 * fail. Table-driven cases use SCOPED_TRACE so a failing row names itself.
 */
#include "internal/structerr/structerr.h"

#include <gmock/gmock.h>
#include <google/protobuf/any.pb.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <gtest/gtest.h>

#include "internal/structerr/status_error.h"
#include "platform/errors/errorf.h"
#include "proto/errors.pb.h"
#include "proto/status.pb.h"

namespace korrin::structerr {
namespace {

namespace errors = platform::errors;
namespace pb = google::protobuf;
using grpc::StatusCode;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Views a structured error as a platform error, the form used by Unwrap comparisons, Errorf and
// errors::Is.
errors::Error E(const ErrorPtr& p) { return errors::Error(p); }

Detail limitDetail(const std::string& message) {
  auto d = std::make_shared<LimitError>();
  d->set_error_message(message);
  // Touching the submessage marks retry_after as present, so it is serialised even though empty.
  d->mutable_retry_after();
  return d;
}

// A gRPC status with the given details packed into its google.rpc.Status.
grpc::Status statusWith(StatusCode code, const std::string& message,
                        const std::vector<pb::Any>& details) {
  // The code and message go both into the packed proto and into the status itself, the same way
  // GRPCStatus builds them.
  google::rpc::Status p;
  p.set_code(static_cast<int>(code));
  p.set_message(message);
  for (const pb::Any& a : details) *p.add_details() = a;
  return grpc::Status(code, message, p.SerializeAsString());
}

pb::Any packed(const pb::Message& m) {
  pb::Any a;
  a.PackFrom(m);
  return a;
}

std::vector<std::pair<std::string, std::string>> packedDetails(const grpc::Status& s) {
  google::rpc::Status p;
  // EXPECT, because ASSERT cannot be used in a function returning a value; a parse failure still
  // fails the test and yields an empty list.
  EXPECT_TRUE(p.ParseFromString(s.error_details()));
  std::vector<std::pair<std::string, std::string>> out;
  for (const pb::Any& a : p.details()) out.emplace_back(a.type_url(), a.value());
  return out;
}

// A carrier that is not a structured error, with a status chosen by the test.
class fakeCarrier final : public errors::ErrorBase, public grpcStatuser {
 public:
  // Its Text differs from the status message, so tests can tell which of the two newError used.
  explicit fakeCarrier(grpc::Status s) : s_(std::move(s)) {}
  std::string Text() const override { return "carrier text"; }
  grpc::Status GRPCStatus() const override { return s_; }

 private:
  grpc::Status s_;
};

class metadataError final : public errors::ErrorBase, public ErrorMetadater {
 public:
  explicit metadataError(errors::Error cause) : cause_(std::move(cause)) {}
  std::string Text() const override { return "with metadata: " + cause_.Text(); }
  errors::Error Unwrap() const override { return cause_; }
  std::vector<MetadataItem> ErrorMetadata() const override {
    // K clashes with a key of the inner structured error and M repeats, to show which value of a
    // key survives.
    return {{"K", "from other"}, {"M", "first"}, {"M", "second"}};
  }

 private:
  errors::Error cause_;
};

TEST(Structerr, WrapsOnePlainError) {
  errors::Error plain = errors::New("object missing");
  ErrorPtr err = NewNotFound("%w", plain);
  EXPECT_EQ(err->Text(), "object missing");
  EXPECT_EQ(err->Code(), StatusCode::NOT_FOUND);
  // A lone %w makes the text exactly the cause's and the cause the single Unwrap.
  EXPECT_EQ(err->Unwrap(), plain);
  EXPECT_THAT(err->Details(), IsEmpty());
  EXPECT_THAT(err->MetadataItems(), IsEmpty());

  ErrorPtr bare = NewInternal("no verbs here");
  EXPECT_EQ(bare->Text(), "no verbs here");
  EXPECT_FALSE(bare->Unwrap());
  EXPECT_EQ(bare->Code(), StatusCode::INTERNAL);
}

TEST(Structerr, CodeInheritance) {
  ErrorPtr notFound = NewNotFound("inner");
  ErrorPtr unknownAroundNotFound =
      NewInternal("unknown: %w", notFound)->WithGRPCCode(StatusCode::UNKNOWN);
  errors::Error plain = errors::New("plain");
  errors::Error plainAroundNotFound = errors::Errorf("ctx: %w", notFound);

  struct Case {
    const char* name;
    ErrorPtr err;
    StatusCode code;
    errors::Error unwrap;
    const char* text;
  };
  // Rows with an empty unwrap skip the equality check in the loop; the checks after the loop
  // assert that those two rows have no cause.
  const Case cases[] = {
      {"%w takes the wrapped code", NewInternal("%w", notFound), StatusCode::NOT_FOUND, E(notFound),
       "inner"},
      {"%v keeps the own code", NewInternal("%v", notFound), StatusCode::INTERNAL, {}, "inner"},
      {"through a plain error", NewInternal("outer: %w", plainAroundNotFound),
       StatusCode::NOT_FOUND, plainAroundNotFound, "outer: ctx: inner"},
      {"Unknown stops the search", NewInternal("%w", unknownAroundNotFound), StatusCode::INTERNAL,
       E(unknownAroundNotFound), "unknown: inner"},
      {"several %w",
       NewInternal("%w and %w", plain, notFound),
       StatusCode::NOT_FOUND,
       {},
       "plain and inner"},
      {"inherited OK",
       NewInternal("%w", NewNotFound("x")->WithGRPCCode(StatusCode::OK)),
       StatusCode::OK,
       {},
       "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.err->Code(), c.code);
    EXPECT_EQ(c.err->Text(), c.text);
    if (c.unwrap) {
      EXPECT_EQ(c.err->Unwrap(), c.unwrap);
    }
  }
  // cases[1] used %v and cases[4] used two %w, so neither has a single cause.
  EXPECT_FALSE(cases[1].err->Unwrap());
  EXPECT_FALSE(cases[4].err->Unwrap());
}

TEST(Structerr, SeveralCausesHideInnerDetailsAndMetadata) {
  ErrorPtr inner = NewNotFound("inner")->WithDetail(limitDetail("d"))->WithMetadata("k", "v");
  // With two %w causes the code still comes from the structured one, but Details and Metadata,
  // which follow the single-cause chain, see none of inner's.
  ErrorPtr err = NewInternal("%w, %w", errors::New("plain"), inner);
  EXPECT_EQ(err->Code(), StatusCode::NOT_FOUND);
  EXPECT_FALSE(err->Unwrap());
  EXPECT_THAT(err->Details(), IsEmpty());
  EXPECT_THAT(err->Metadata(), IsEmpty());
}

TEST(Structerr, StatusErrorArgumentBecomesStructured) {
  Detail d = limitDetail("slow down");
  errors::Error statusErr = NewStatusError(statusWith(StatusCode::NOT_FOUND, "M", {packed(*d)}));
  EXPECT_EQ(statusErr.Text(), "rpc error: code = NotFound desc = M");

  ErrorPtr err = NewInternal("%w", statusErr);
  // The text is the status message alone because the argument itself was the carrier.
  EXPECT_EQ(err->Text(), "M");
  EXPECT_EQ(err->Code(), StatusCode::NOT_FOUND);
  auto converted = errors::As<Error>(err->Unwrap());
  ASSERT_TRUE(converted);
  EXPECT_EQ(converted->Text(), "M");
  EXPECT_EQ(converted->Code(), StatusCode::NOT_FOUND);
  // The converted error wraps nothing, so the StatusError is no longer reachable from err.
  EXPECT_FALSE(converted->Unwrap());
  ASSERT_EQ(err->Details().size(), 1u);
  EXPECT_EQ(err->Details()[0]->SerializeAsString(), d->SerializeAsString());
  EXPECT_EQ(err->Details()[0]->GetTypeName(), "korrin.LimitError");

  // Wrapped in a plain error first: the argument keeps its own full text.
  ErrorPtr wrapped = NewInternal("outer: %w", errors::Errorf("call: %w", statusErr));
  // Here the carrier sits under a plain wrapper, so the argument's full text, status wording
  // included, is kept.
  EXPECT_EQ(wrapped->Text(), "outer: call: rpc error: code = NotFound desc = M");
  EXPECT_EQ(wrapped->Code(), StatusCode::NOT_FOUND);
  ASSERT_EQ(wrapped->Details().size(), 1u);
  // wrapped's cause is the converted error, which wraps nothing; the plain "call:" wrapper is no
  // longer in the chain.
  EXPECT_FALSE(wrapped->Unwrap().Unwrap());

  // Under %v the text is the status's message and the code is still taken over only by %w.
  ErrorPtr shown = NewInternal("%v", statusErr);
  EXPECT_EQ(shown->Text(), "M");
  // Under %v the argument is formatted without being wrapped, so no structured cause is found and
  // Internal stays.
  EXPECT_EQ(shown->Code(), StatusCode::INTERNAL);
}

TEST(Structerr, UndecodableStatusDetailsAreDropped) {
  pb::Any unknown;
  unknown.set_type_url("type.googleapis.com/korrin.NoSuchMessage");
  // A type URL naming a message that this process does not know.
  unknown.set_value("\x0a\x01x");
  pb::Any broken = packed(*limitDetail("x"));
  // A known type whose bytes do not unpack.
  broken.set_value("\xff\xff\xff");
  IndexError ie;
  ie.set_path("a/b");
  errors::Error statusErr = NewStatusError(statusWith(
      StatusCode::ABORTED, "M", {unknown, packed(ie), broken, packed(*limitDetail("y"))}));
  ErrorPtr err = NewInternal("%w", statusErr);
  // Of four details only the two decodable ones survive, in their original order.
  ASSERT_EQ(err->Details().size(), 2u);
  EXPECT_EQ(err->Details()[0]->GetTypeName(), "korrin.IndexError");
  EXPECT_EQ(err->Details()[1]->GetTypeName(), "korrin.LimitError");
}

TEST(Structerr, OtherCarriersAndUnchangedArguments) {
  errors::Error okCarrier = errors::Make<fakeCarrier>(grpc::Status(StatusCode::OK, "fine"));
  ErrorPtr fromOK = NewInternal("%w", okCarrier);
  // An OK carrier still passes its code on, since only Unknown is refused; its message becomes the
  // text.
  EXPECT_EQ(fromOK->Code(), StatusCode::OK);
  EXPECT_EQ(fromOK->Text(), "fine");

  EXPECT_TRUE(NewStatusError(grpc::Status(StatusCode::OK, "x")) == errors::Error());

  errors::Error plainAroundStructured = errors::Errorf("ctx: %w", NewNotFound("inner"));
  // The argument already contains a structured error, so it passes through unconverted and stays
  // the cause, while 7 formats as usual.
  ErrorPtr err = NewInternal("%w (%d)", plainAroundStructured, 7);
  EXPECT_EQ(err->Unwrap(), plainAroundStructured);
  EXPECT_EQ(err->Text(), "ctx: inner (7)");
}

TEST(Structerr, DetailsOutermostFirst) {
  Detail d1 = limitDetail("1"), d2 = limitDetail("2"), d3 = limitDetail("3");
  ErrorPtr inner = NewNotFound("inner")->WithDetail(d2)->WithDetail(d3);
  for (errors::Error between : {E(inner), errors::Errorf("plain: %w", inner)}) {
    ErrorPtr outer = NewInternal("outer: %w", between)->WithDetail(d1);
    // Outer's own detail comes first, then inner's in the order added, whether or not a plain
    // error sits between them.
    EXPECT_THAT(outer->Details(), ElementsAre(d1, d2, d3));  // the same objects, not copies
    grpc::Status s = outer->GRPCStatus();
    EXPECT_EQ(s.error_code(), StatusCode::NOT_FOUND);
    EXPECT_EQ(s.error_message(), outer->Text());
    const std::string url = "type.googleapis.com/korrin.LimitError";
    EXPECT_THAT(packedDetails(s), ElementsAre(std::pair(url, d1->SerializeAsString()),
                                              std::pair(url, d2->SerializeAsString()),
                                              std::pair(url, d3->SerializeAsString())));
    google::rpc::Status p;
    ASSERT_TRUE(p.ParseFromString(s.error_details()));
    // 5 is NotFound's numeric code, written into the packed google.rpc.Status.
    EXPECT_EQ(p.code(), 5);
    EXPECT_EQ(p.message(), outer->Text());
  }
  // inner wraps nothing, so its chain holds only itself.
  ASSERT_EQ(inner->errorChain().size(), 1u);
}

TEST(Structerr, StatusWithoutDetails) {
  grpc::Status s = NewNotFound("gone: %s", "x")->GRPCStatus();
  EXPECT_EQ(s.error_code(), StatusCode::NOT_FOUND);
  EXPECT_EQ(s.error_message(), "gone: x");
  // No details means an empty payload, not a serialised Status with an empty list.
  EXPECT_EQ(s.error_details(), "");
}

// A proto2 message with a required field, built at run time: left unset, it cannot be encoded.
Detail unpackableDetail() {
  // Built once and never freed, so the pool and factory outlive every message made from them.
  static pb::DescriptorPool* pool = [] {
    auto* p = new pb::DescriptorPool();
    pb::FileDescriptorProto f;
    f.set_name("structerr_required.proto");
    f.set_package("korrin.test");
    auto* m = f.add_message_type();
    m->set_name("Required");
    auto* field = m->add_field();
    field->set_name("value");
    field->set_number(1);
    // Required labels exist only in proto2, the syntax a FileDescriptorProto uses when none is
    // set.
    field->set_label(pb::FieldDescriptorProto::LABEL_REQUIRED);
    field->set_type(pb::FieldDescriptorProto::TYPE_STRING);
    p->BuildFile(f);
    return p;
  }();
  static pb::DynamicMessageFactory* factory = new pb::DynamicMessageFactory(pool);
  const pb::Descriptor* d = pool->FindMessageTypeByName("korrin.test.Required");
  // The new message has value unset, so IsInitialized is false and packDetail refuses it.
  return Detail(factory->GetPrototype(d)->New());
}

TEST(Structerr, UnpackableDetail) {
  ErrorPtr err =
      NewNotFound("inner")->WithDetail(limitDetail("fine"))->WithDetail(unpackableDetail());
  grpc::Status s = NewInternal("outer: %w", err)->WithDetail(limitDetail("fine"))->GRPCStatus();
  // The unpackable inner detail spoils the whole status, although the other details would pack.
  EXPECT_EQ(s.error_code(), StatusCode::INTERNAL);
  EXPECT_EQ(s.error_message(),
            "marshaling error details: encoding korrin.test.Required: required fields not set: "
            "value");
  EXPECT_EQ(s.error_details(), "");
}

TEST(Structerr, Is) {
  Detail d = limitDetail("d");
  auto mk = [] { return NewNotFound("missing %s", "x"); };
  struct Case {
    const char* name;
    errors::Error a, b;
    bool equal;
  };
  // Each row is compared directly and through an outer plain wrapper; metadata never matters,
  // detail content does, and any two OK statuses match.
  const Case cases[] = {
      {"built separately", E(mk()), E(mk()), true},
      {"metadata ignored", E(mk()->WithMetadata("k", "1")), E(mk()->WithMetadata("k", "2")), true},
      {"same detail content", E(mk()->WithDetail(d)), E(mk()->WithDetail(limitDetail("d"))), true},
      {"different detail", E(mk()->WithDetail(d)), E(mk()->WithDetail(limitDetail("e"))), false},
      {"detail on one only", E(mk()->WithDetail(d)), E(mk()), false},
      {"different text", E(mk()), E(NewNotFound("missing y")), false},
      {"different code", E(mk()), E(NewInternal("missing x")), false},
      {"plain target", E(mk()), errors::New("missing x"), false},
      {"both OK", E(NewInternal("a")->WithGRPCCode(StatusCode::OK)),
       E(NewNotFound("b")->WithGRPCCode(StatusCode::OK)), true},
      {"one OK", E(mk()->WithGRPCCode(StatusCode::OK)), E(mk()), false},
      {"failed packing compares as Internal", E(NewNotFound("a")->WithDetail(unpackableDetail())),
       E(NewInternal("b")->WithDetail(unpackableDetail())), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = errors::As<Error>(c.a);
    // In the failed-packing row both sides become the same Internal "marshaling error details"
    // status, so they compare equal despite different codes and texts.
    EXPECT_EQ(a->Is(c.b), c.equal);
    // The equality search asks structured errors along a chain.
    EXPECT_EQ(errors::Is(errors::Errorf("wrapped: %w", c.a), c.b), c.equal);
  }
}

TEST(Structerr, MetadataSetting) {
  ErrorPtr base = NewInternal("x")->WithMetadata("a", "0");
  ErrorPtr first = base->WithMetadata("K", "1");
  ErrorPtr second = first->WithMetadata("K", "2")->WithMetadata("b", "3");
  // Sorting is by byte, so uppercase K comes before lowercase a.
  EXPECT_THAT(first->MetadataItems(), ElementsAre(MetadataItem{"K", "1"}, MetadataItem{"a", "0"}));
  EXPECT_THAT(second->MetadataItems(),
              ElementsAre(MetadataItem{"K", "2"}, MetadataItem{"a", "0"}, MetadataItem{"b", "3"}));
  // base is untouched by the copies made from it.
  EXPECT_THAT(base->MetadataItems(), ElementsAre(MetadataItem{"a", "0"}));

  ErrorPtr items = base->WithMetadataItems({{"k", "1"}, {"k", "2"}});
  // With a key repeated in one call the later value wins and the key appears once.
  EXPECT_THAT(items->MetadataItems(), ElementsAre(MetadataItem{"a", "0"}, MetadataItem{"k", "2"}));
  EXPECT_THAT(base->WithMetadataItems({})->MetadataItems(), ElementsAre(MetadataItem{"a", "0"}));
}

TEST(Structerr, MetadataAlongTheChain) {
  ErrorPtr inner = NewNotFound("inner")->WithMetadata("K", "Y")->WithMetadata("L", "Z");
  ErrorPtr outer = NewInternal("outer: %w", inner)->WithMetadata("K", "X");
  // Outer X overrides inner Y for K, and L comes only from inner.
  EXPECT_THAT(outer->Metadata(), ElementsAre(std::pair<const std::string, std::string>("K", "X"),
                                             std::pair<const std::string, std::string>("L", "Z")));

  // Another kind in the chain contributes after the outer items; its first item for a key wins.
  errors::Error other = errors::Make<metadataError>(E(inner));
  ErrorPtr top = NewInternal("%w", other)->WithMetadata("k", "lower");
  // metadataError is met before inner, so its K wins over Y and its first M over the second; L
  // still comes from inner, and k differs from K by case.
  EXPECT_THAT(top->MetadataItems(),
              ElementsAre(MetadataItem{"K", "from other"}, MetadataItem{"L", "Z"},
                          MetadataItem{"M", "first"}, MetadataItem{"k", "lower"}));
  // ExtractMetadata also works when the top of the chain is not a structured error.
  EXPECT_EQ(ExtractMetadata(other).at("M"), "first");
  EXPECT_THAT(ExtractMetadata(errors::Error()), IsEmpty());
  EXPECT_THAT(ExtractMetadata(errors::New("plain")), IsEmpty());
}

TEST(Structerr, CodeIsTheValuesOwn) {
  ErrorPtr inner = NewNotFound("inner");
  ErrorPtr outer = NewInternal("%w", inner);
  ErrorPtr changed = outer->WithGRPCCode(StatusCode::INTERNAL);
  // outer inherited NotFound when built; changing the copy's code affects only the copy and its
  // status, not outer, inner or the shared cause.
  EXPECT_EQ(outer->Code(), StatusCode::NOT_FOUND);
  EXPECT_EQ(changed->Code(), StatusCode::INTERNAL);
  EXPECT_EQ(changed->GRPCStatus().error_code(), StatusCode::INTERNAL);
  EXPECT_EQ(inner->Code(), StatusCode::NOT_FOUND);
  EXPECT_EQ(changed->Unwrap(), E(inner));
}

TEST(SchemaMessages, WireBytes) {
  // retry_after is present even when zero: field 2 with length 0 after the message.
  EXPECT_EQ(limitDetail("slow down")->SerializeAsString(),
            std::string("\x0a\x09slow down\x12\x00", 13));
  IndexError ie;
  ie.set_path("a\xff");
  ie.set_error_type(IndexError::ERROR_TYPE_INVALID_PATH);
  EXPECT_EQ(ie.SerializeAsString(),
            "\x0a\x02"
            "a\xff"
            "\x10\x02");
  EXPECT_EQ(IndexError::descriptor()->FindFieldByName("error_type")->json_name(), "errorType");
}

TEST(Structerr, CodeNames) {
  EXPECT_EQ(CodeName(StatusCode::OK), "OK");
  EXPECT_EQ(CodeName(StatusCode::RESOURCE_EXHAUSTED), "ResourceExhausted");
  EXPECT_EQ(CodeName(StatusCode::UNAUTHENTICATED), "Unauthenticated");
  // 20 lies beyond the standard codes, so CodeName falls back to the numeric form.
  EXPECT_EQ(CodeName(static_cast<StatusCode>(20)), "Code(20)");
}

}  // namespace
}  // namespace korrin::structerr
