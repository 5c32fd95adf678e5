/*
 * Encodes the data that an SSHSIG signature covers and the signature blob in the SSH wire format,
 * decodes a blob back, and digests a message with SHA-512. Marshal writes the fields in
 * declaration order and Unmarshal reads them in that same order, so the two must change together.
 */
#include "platform/ssh/sshsig.h"

#include <openssl/evp.h>

#include "platform/ossl/ossl.h"
#include "platform/ssh/wire.h"

namespace platform::ssh::sshsig {

std::string SignedData::Marshal() const {
  Writer w;
  // The magic is written raw, with no length prefix, so MagicHeader must hold exactly the 6 magic
  // bytes for the output to parse again.
  w.Raw(MagicHeader);
  w.String(Namespace);
  w.String(Reserved);
  w.String(HashAlgorithm);
  w.String(Hash);
  return w.Take();
}

std::string Blob::Marshal() const {
  Writer w;
  w.Raw(MagicHeader);
  w.Uint32(Version);
  w.String(PublicKey);
  w.String(Namespace);
  w.String(Reserved);
  w.String(HashAlgorithm);
  w.String(Signature);
  return w.Take();
}

Error Blob::Unmarshal(std::string_view bytes, Blob* blob) {
  Reader r(bytes);
  std::string_view magic, public_key, ns, reserved, hash_algorithm, signature;
  uint32_t version;
  // Exactly kMagic.size() bytes are taken as the magic, whatever they hold. Comparing them with
  // kMagic is left to the caller.
  if (!r.Raw(kMagic.size(), &magic) || !r.Uint32(&version) || !r.String(&public_key) ||
      !r.String(&ns) || !r.String(&reserved) || !r.String(&hash_algorithm) ||
      !r.String(&signature)) {
    return errors::New("ssh: truncated signature blob");
  }
  if (!r.Empty()) return errors::New("ssh: trailing data after signature blob");
  blob->MagicHeader = std::string(magic);
  blob->Version = version;
  blob->PublicKey = std::string(public_key);
  blob->Namespace = std::string(ns);
  blob->Reserved = std::string(reserved);
  blob->HashAlgorithm = std::string(hash_algorithm);
  blob->Signature = std::string(signature);
  return Error();
}

Error Sha512(std::string_view data, std::string* digest) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (!EVP_Digest(data.data(), data.size(), buf, &len, EVP_sha512(), nullptr)) {
    return ossl::Failure("ssh: digest");
  }
  digest->assign(reinterpret_cast<const char*>(buf), len);
  return Error();
}

}  // namespace platform::ssh::sshsig
