/*
 * Unit tests for the SSH wire reader and writer, the strict DER integer reader, error-text
 * quoting, PEM encoding and decoding with its header lines, base64, and the algorithms an RSA
 * signer uses. Most tests run a table of cases in a loop and tag each check with the case's name,
 * so that one failing case does not hide the others. The key test runs ssh-keygen to write a fresh
 * key into a temporary directory, so that tool must be on the path.
 */
#include <gtest/gtest.h>

#include "platform/ssh/der.h"
#include "platform/ssh/keys.h"
#include "platform/ssh/pem.h"
#include "platform/ssh/private_key.h"
#include "platform/ssh/quote.h"
#include "platform/ssh/testing_keys.h"
#include "platform/ssh/wire.h"

namespace platform::ssh {
namespace {

using namespace std::string_literals;

// The writer drops a magnitude's leading zero bytes and adds one zero byte when the top bit is
// set, so the value stays positive. For example, "\x80" goes out as length 2 with bytes 00 80, and
// a magnitude of only zero bytes becomes an empty string of length 0.
TEST(WireTest, Mpint) {
  struct Case {
    std::string magnitude, wire;
  } cases[] = {
      {"", "\0\0\0\0"s},
      {"\0\0"s, "\0\0\0\0"s},
      {"\x7f", "\0\0\0\x01\x7f"s},
      {"\0\x80"s, "\0\0\0\x02\0\x80"s},
      {"\x01\x00"s, "\0\0\0\x02\x01\x00"s},
  };
  for (const Case& c : cases) {
    Writer w;
    w.Mpint(c.magnitude);
    EXPECT_EQ(w.bytes(), c.wire);
  }
  // The reader gives back the magnitude without its sign byte, so 00 80 yields 80. A single byte
  // 80 has its top bit set, which makes it negative, so it is refused and the reader keeps its
  // position.
  std::string_view m;
  const std::string padded = "\0\0\0\x02\0\x80"s;
  Reader zero(padded);
  ASSERT_TRUE(zero.Mpint(&m));
  EXPECT_EQ(m, "\x80");
  const std::string negative = "\0\0\0\x01\x80"s;
  Reader r(negative);
  EXPECT_FALSE(r.Mpint(&m));
  EXPECT_EQ(r.Rest(), negative);
}

// The length prefix says 5 but only 4 bytes follow. The read fails without consuming the prefix,
// so the same bytes can still be read as a uint32.
TEST(WireTest, ShortStringLeavesPosition) {
  const std::string data =
      "\0\0\0\x05"
      "abcd"s;
  Reader r(data);
  std::string_view s;
  EXPECT_FALSE(r.String(&s));
  EXPECT_EQ(r.Rest(), data);
  uint32_t n;
  EXPECT_TRUE(r.Uint32(&n));
  EXPECT_EQ(n, 5u);
}

// Only strict DER: any other form of a length or an integer is refused, and the position stays.
TEST(DerTest, StrictForms) {
  // Each input holds exactly one element. A long-form length such as 81 80 is accepted only
  // because 128 does not fit the short form.
  struct Case {
    std::string name, data, magnitude;  // magnitude "-" when refused
  } cases[] = {
      {"zero", "\x02\x01\x00"s, ""},
      {"leading zero before a set top bit", "\x02\x02\x00\x80"s, "\x80"},
      {"length in the long form", "\x02\x81\x80\x01" + std::string(127, 'x'),
       "\x01" + std::string(127, 'x')},
      {"needless leading zero", "\x02\x02\x00\x7f"s, "-"},
      {"negative", "\x02\x01\x80"s, "-"},
      {"empty", "\x02\x00"s, "-"},
      {"long form for a short length", "\x02\x81\x01\x01"s, "-"},
      {"length with a leading zero octet", "\x02\x82\x00\x80" + std::string(128, 'x'), "-"},
      {"indefinite length", "\x02\x80\x01\x00\x00"s, "-"},
      {"length in five octets", "\x02\x85\x00\x00\x00\x00\x01\x01"s, "-"},
      {"longer than the data", "\x02\x02\x01"s, "-"},
      {"other tag", "\x04\x01\x01"s, "-"},
  };
  for (const Case& c : cases) {
    der::Reader r(c.data);
    std::string_view m;
    const bool ok = r.Integer(&m);
    EXPECT_EQ(ok ? std::string(m) : "-", c.magnitude) << c.name;
    // An accepted integer consumes the whole input. A refused one leaves Rest() at the full input,
    // so a caller can try another reading.
    EXPECT_EQ(r.Rest().size(), ok ? 0 : c.data.size()) << c.name;
  }
}

// The boundary is kMaxQuotedBytes, which is 32. A value of 32 bytes is quoted whole, and 33 bytes
// show 32 followed by the ellipsis outside the quotes.
TEST(QuoteTest, ShortValuesAsTheyAreLongOnesCut) {
  const std::string k32(32, 'k');
  struct Case {
    std::string value, quoted;
  } cases[] = {
      {"", "\"\""},
      {"nistp256", "\"nistp256\""},
      {k32, "\"" + k32 + "\""},
      {k32 + "x", "\"" + k32 + "\"..."},
      // Escapes count after the cut: 32 bytes of the value, whatever their quoted length.
      {std::string(1000, '\xff'), "\"" +
                                      [] {
                                        // Each 0xff byte is quoted as the four-character escape
                                        // \xff, so the 32 kept bytes grow to 128 characters
                                        // between the quotes.
                                        std::string s;
                                        for (int i = 0; i < 32; ++i) s += "\\xff";
                                        return s;
                                      }() +
                                      "\"..."},
      // A character that would straddle the cut is left out whole.
      {std::string(31, 'a') + "\u00e9z", "\"" + std::string(31, 'a') + "\"..."},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteShort(c.value), c.quoted) << c.value.substr(0, 40);
}

// PemEncode ends each line with a line break, including the end line. The five bytes "hello"
// encode to the eight characters aGVsbG8=, which fit on one line.
TEST(PemTest, EncodeLines) {
  EXPECT_EQ(PemEncode("T", "hello"), "-----BEGIN T-----\naGVsbG8=\n-----END T-----\n");
  // 96 bytes are 128 base64 characters: two full lines, then the end line, no empty line.
  const std::string text = PemEncode("SSH SIGNATURE", std::string(96, 'x'));
  // 48 bytes encode to exactly 64 characters with no padding, which is one full line. That lets
  // the expected text be built from two copies of it.
  const std::string line = Base64Encode(std::string(48, 'x'));
  ASSERT_EQ(line.size(), 64u);
  EXPECT_EQ(text, "-----BEGIN SSH SIGNATURE-----\n" + line + "\n" + line +
                      "\n-----END SSH SIGNATURE-----\n");
}

// Text that is not a complete block is passed over, whether it has no end line, a mismatched end
// line, bad base64, or a begin marker that does not start a line. rest is whatever follows the end
// line and its line break.
TEST(PemTest, DecodeFindsFirstWellFormedBlock) {
  PemBlock block;
  std::string_view rest;
  const std::string good = PemEncode("A", "payload");
  struct Case {
    std::string name, data, type, bytes, rest;
  } cases[] = {
      {"plain", good, "A", "payload", ""},
      {"text before and after", "words\n" + good + "after", "A", "payload", "after"},
      {"carriage returns", "-----BEGIN A-----\r\ncGF5bG9hZA==\r\n-----END A-----\r\nx", "A",
       "payload", "x"},
      {"no final line end", "-----BEGIN A-----\ncGF5bG9hZA==\n-----END A-----", "A", "payload", ""},
      {"unterminated block skipped", "-----BEGIN B-----\nAAAA\n" + good, "A", "payload", ""},
      {"mismatched end skipped", "-----BEGIN B-----\nAAAA\n-----END C-----\n" + good, "A",
       "payload", ""},
      {"bad base64 skipped", "-----BEGIN B-----\nA*AA\n-----END B-----\n" + good, "A", "payload",
       ""},
      {"begin inside a line ignored", "x-----BEGIN B-----\nAAAA\n-----END B-----\n" + good, "A",
       "payload", ""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(PemDecode(c.data, &block, &rest)) << c.name;
    EXPECT_EQ(block.type, c.type) << c.name;
    EXPECT_EQ(View(block.bytes), c.bytes) << c.name;
    EXPECT_EQ(rest, c.rest) << c.name;
  }
  // A begin line with no end line after it yields no block at all.
  EXPECT_FALSE(PemDecode("no block here\n-----BEGIN A-----\n", &block, &rest));
}

// A body of megabytes, as a hostile key file may carry, decodes into buffers of that size.
TEST(PemTest, DecodeLargeBody) {
  // The i >> 12 term changes the byte pattern every 4096 bytes, so a chunk copied to the wrong
  // offset would not match.
  std::string payload(3 << 20, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 131 + (i >> 12));
  const std::string text = PemEncode("A", payload) + "after";
  PemBlock block;
  std::string_view rest;
  ASSERT_TRUE(PemDecode(text, &block, &rest));
  // EXPECT_EQ would print both megabyte-sized values on failure, while a boolean check prints none
  // of them.
  EXPECT_TRUE(View(block.bytes) == payload);
  EXPECT_EQ(rest, "after");
}

// Header lines start when the line after the begin line has a colon and end with an empty line;
// of them, only a Proc-Type whose value says ENCRYPTED counts.
TEST(PemTest, DecodeHeaderLines) {
  const std::string begin = "-----BEGIN A-----\n";
  const std::string body = "cGF5bG9hZA==\n-----END A-----\n";
  std::string many;
  // A thousand other headers on each side of Proc-Type show that their number does not stop the
  // search.
  for (int i = 0; i < 1000; ++i) many += "X-Note: " + std::to_string(i) + "\n";
  struct Case {
    std::string name, data;
    bool encrypted;
    std::string rest;
  } cases[] = {
      {"among many headers", begin + many + "Proc-Type: 4,ENCRYPTED\n" + many + "\n" + body + "z",
       true, "z"},
      {"no headers", PemEncode("A", "payload"), false, ""},
      {"padded name and value, carriage returns",
       begin + " Proc-Type \t:  4,ENCRYPTED \r\nDEK-Info: AES-128-CBC,00\r\n\r\n" + body, true, ""},
      {"the second Proc-Type", begin + "Proc-Type: 4,MIC-ONLY\nProc-Type: 4,ENCRYPTED\n\n" + body,
       true, ""},
      {"value with a colon", begin + "Proc-Type: a:ENCRYPTED\n\n" + body, true, ""},
      {"blank line ends them", begin + "Proc-Type: 4,ENCRYPTED\n \t\n" + body, true, ""},
      {"other name", begin + "Proc-type: 4,ENCRYPTED\nX-Proc-Type: 4,ENCRYPTED\n\n" + body, false,
       ""},
      {"in another header's value", begin + "Comment: Proc-Type: 4,ENCRYPTED\n\n" + body, false,
       ""},
      {"value without it", begin + "Proc-Type: 4,encrypted\nDEK-Info: ENCRYPTED\n\n" + body, false,
       ""},
      {"no empty line: skipped",
       begin + "Proc-Type: 4,ENCRYPTED\n" + body + "x\n" + PemEncode("A", "payload"), false, ""},
      {"line without a colon: skipped",
       begin + "Proc-Type: 4,ENCRYPTED\nno colon\n\n" + body + PemEncode("A", "payload") + "y",
       false, "y"},
      {"first line without a colon: no headers", begin + "cGF5\nbG9hZA==\n-----END A-----\n", false,
       ""},
  };
  PemBlock block;
  std::string_view rest;
  // In the skipped cases the decoder goes on to the next well-formed block, so every case still
  // yields "payload" and its own rest.
  for (const Case& c : cases) {
    ASSERT_TRUE(PemDecode(c.data, &block, &rest)) << c.name;
    EXPECT_EQ(block.proc_type_encrypted, c.encrypted) << c.name;
    EXPECT_EQ(View(block.bytes), "payload") << c.name;
    EXPECT_EQ(rest, c.rest) << c.name;
  }
  // Headers up to the end of the data, or up to the end line, make no block.
  EXPECT_FALSE(PemDecode(begin + "Proc-Type: 4,ENCRYPTED\n", &block, &rest));
  EXPECT_FALSE(PemDecode(begin + "Proc-Type: 4,ENCRYPTED\n-----END A-----\n", &block, &rest));
}

// Input must form whole groups of four characters, with padding only at the end. Whitespace
// anywhere, even around the padding, is ignored, and empty input gives empty output.
TEST(PemTest, Base64Decode) {
  SecretBytes out;
  for (const char* bad : {"A", "AB", "ABC", "A===", "AB=C", "AB==AB==", "AB*=", "=AAA"}) {
    EXPECT_FALSE(Base64Decode(bad, &out)) << bad;
  }
  ASSERT_TRUE(Base64Decode(" aGVs\nbG8 = ", &out));
  EXPECT_EQ(View(out), "hello");
  ASSERT_TRUE(Base64Decode("", &out));
  EXPECT_TRUE(out.empty());
}

// The key is written by ssh-keygen in PKCS #8 form and read through the PEM path. The directory is
// removed as soon as its text has been read.
TEST(KeysTest, AlgorithmsOfAnRSAKey) {
  const std::string dir = testing::MakeTempDir();
  const std::string pem =
      testing::ReadFile(testing::Generate(dir, testing::FindKeySpec("rsa-pkcs8")));
  testing::RemoveAll(dir);
  std::unique_ptr<Signer> signer;
  ASSERT_FALSE(ParseRawPrivateKey(pem, &signer));
  EXPECT_EQ(signer->Public().Type(), "ssh-rsa");
  // When no algorithm is requested, an RSA key's default is rsa-sha2-512.
  EXPECT_EQ(SignatureAlgorithmFor(signer->Public().Type()), "rsa-sha2-512");

  Signature sig;
  // An algorithm passed explicitly replaces that default, and the signature records it in its
  // format field.
  ASSERT_FALSE(signer->Sign("data", "rsa-sha2-256", &sig));
  EXPECT_EQ(sig.format, "rsa-sha2-256");
  EXPECT_FALSE(signer->Public().Verify("data", sig));
  // The algorithm name ssh-rsa, although it is also the key type's name, is refused both when
  // signing and when verifying.
  EXPECT_EQ(signer->Sign("data", "ssh-rsa", &sig).Text(),
            "ssh: unsupported signature algorithm \"ssh-rsa\" for key format \"ssh-rsa\"");
  sig.format = "ssh-rsa";
  EXPECT_EQ(signer->Public().Verify("data", sig).Text(),
            "ssh: signature type \"ssh-rsa\" for key type \"ssh-rsa\"");

  // A single extra byte after a well-formed signature is enough to make ParseSignature fail.
  Signature parsed;
  EXPECT_EQ(ParseSignature(MarshalSignature(sig) + "x", &parsed).Text(),
            "ssh: trailing data after signature");
}

}  // namespace
}  // namespace platform::ssh
