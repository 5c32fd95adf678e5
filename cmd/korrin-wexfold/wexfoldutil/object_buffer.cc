#include "cmd/korrin-wexfold/wexfoldutil/object_buffer.h"

#include <fcntl.h>
#include <git2/sys/odb_backend.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/errors/errorf.h"
#include "platform/errors/path_error.h"
#include "platform/ossl/ossl.h"

namespace korrin::wexfoldutil {
namespace {

// Ahead of the loose (1) and pack (2) backends that libgit2 adds by default.
constexpr int kPriority = 1000;

struct oidHash {
  size_t operator()(const git_oid& id) const {
    size_t h;
    std::memcpy(&h, id.id, sizeof h);  // already uniformly distributed
    return h;
  }
};
struct oidEqual {
  bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b) != 0; }
};

struct heldObject {
  git_object_t type;
  std::string data;
};

using IndexerPtr = GitHandle<git_indexer, git_indexer_free>;

}  // namespace

// libgit2 sees only `parent`, which comes first, so a pointer to it is a pointer to the whole.
struct objectBufferBackend {
  git_odb_backend parent;
  struct Contents {
    std::unordered_map<git_oid, heldObject, oidHash, oidEqual> objects;
    std::vector<git_oid> order;  // as written
    size_t commits = 0;
  } * contents;
};

namespace {

objectBufferBackend::Contents& contentsOf(git_odb_backend* backend) {
  return *reinterpret_cast<objectBufferBackend*>(backend)->contents;
}

const heldObject* find(git_odb_backend* backend, const git_oid* id) {
  const auto& objects = contentsOf(backend).objects;
  auto it = objects.find(*id);
  return it == objects.end() ? nullptr : &it->second;
}

int readObject(void** data, size_t* len, git_object_t* type, git_odb_backend* backend,
               const git_oid* id) {
  const heldObject* object = find(backend, id);
  if (object == nullptr) return GIT_ENOTFOUND;
  // libgit2 frees what it gets; the empty blob still needs a buffer of its own.
  void* copy = git_odb_backend_data_alloc(backend, object->data.empty() ? 1 : object->data.size());
  if (copy == nullptr) {
    git_error_set_oom();
    return -1;
  }
  std::memcpy(copy, object->data.data(), object->data.size());
  *data = copy;
  *len = object->data.size();
  *type = object->type;
  return 0;
}

int readHeader(size_t* len, git_object_t* type, git_odb_backend* backend, const git_oid* id) {
  const heldObject* object = find(backend, id);
  if (object == nullptr) return GIT_ENOTFOUND;
  *len = object->data.size();
  *type = object->type;
  return 0;
}

int exists(git_odb_backend* backend, const git_oid* id) { return find(backend, id) != nullptr; }

int writeObject(git_odb_backend* backend, const git_oid* id, const void* data, size_t len,
                git_object_t type) {
  auto& contents = contentsOf(backend);
  auto [it, inserted] = contents.objects.try_emplace(*id);
  if (!inserted) return 0;
  it->second.type = type;
  it->second.data.assign(static_cast<const char*>(data), len);
  contents.order.push_back(*id);
  if (type == GIT_OBJECT_COMMIT) ++contents.commits;
  return 0;
}

void freeBackend(git_odb_backend* backend) {
  auto* self = reinterpret_cast<objectBufferBackend*>(backend);
  delete self->contents;
  delete self;
}

// Writes a pack (version 2: "PACK", the version, the object count, the objects, and the SHA-1 of
// everything before it) into a libgit2 indexer as a stream, in pieces of about a mebibyte.
class packStream {
 public:
  explicit packStream(git_indexer* indexer) : indexer_(indexer) {}
  ~packStream() {
    if (deflating_) deflateEnd(&z_);
  }
  packStream(const packStream&) = delete;
  packStream& operator=(const packStream&) = delete;

  Error Begin(uint32_t count) {
    hash_.reset(EVP_MD_CTX_new());
    if (!hash_ || EVP_DigestInit_ex(hash_.get(), EVP_sha1(), nullptr) != 1) {
      return platform::ossl::Failure("hash pack");
    }
    // Objects are deflated as libgit2 deflates loose ones: for speed.
    if (deflateInit(&z_, Z_BEST_SPEED) != Z_OK) return zlibFailure();
    deflating_ = true;
    const unsigned char header[] = {'P',
                                    'A',
                                    'C',
                                    'K',
                                    0,
                                    0,
                                    0,
                                    2,
                                    static_cast<unsigned char>(count >> 24),
                                    static_cast<unsigned char>(count >> 16),
                                    static_cast<unsigned char>(count >> 8),
                                    static_cast<unsigned char>(count)};
    return write(header, sizeof header);
  }

  // The object's type and size (four bits of it, then seven per byte, lowest first), then its
  // content as one zlib stream.
  Error Add(git_object_t type, std::string_view data) {
    unsigned char header[16];
    size_t n = 0;
    uint64_t size = data.size();
    unsigned char byte = static_cast<unsigned char>((type << 4) | (size & 0x0f));
    for (size >>= 4; size != 0; size >>= 7) {
      header[n++] = byte | 0x80;
      byte = static_cast<unsigned char>(size & 0x7f);
    }
    header[n++] = byte;
    if (Error err = write(header, n)) return err;

    if (deflateReset(&z_) != Z_OK) return zlibFailure();
    unsigned char out[64 * 1024];
    int flush = Z_NO_FLUSH;
    do {
      const size_t chunk = std::min<size_t>(data.size(), UINT_MAX);
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      z_.avail_in = static_cast<uInt>(chunk);
      data.remove_prefix(chunk);
      flush = data.empty() ? Z_FINISH : Z_NO_FLUSH;
      do {
        z_.next_out = out;
        z_.avail_out = sizeof out;
        if (deflate(&z_, flush) == Z_STREAM_ERROR) return zlibFailure();
        if (Error err = write(out, sizeof out - z_.avail_out)) return err;
      } while (z_.avail_out == 0);
    } while (flush != Z_FINISH);
    return Error();
  }

  // The trailer, and everything still pending, to the indexer.
  Error Finish() {
    unsigned char sum[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(hash_.get(), sum, &n) != 1) {
      return platform::ossl::Failure("hash pack");
    }
    pending_.append(reinterpret_cast<const char*>(sum), n);
    return flush();
  }

 private:
  static constexpr size_t kPiece = 1 << 20;

  Error write(const unsigned char* data, size_t size) {
    if (EVP_DigestUpdate(hash_.get(), data, size) != 1) return platform::ossl::Failure("hash pack");
    pending_.append(reinterpret_cast<const char*>(data), size);
    return pending_.size() >= kPiece ? flush() : Error();
  }

  Error flush() {
    if (pending_.empty()) return Error();
    if (int rc = git_indexer_append(indexer_, pending_.data(), pending_.size(), &stats_); rc < 0) {
      return LastError(rc);
    }
    pending_.clear();
    return Error();
  }

  Error zlibFailure() const {
    return platform::errors::Errorf("deflate object: %s",
                                    z_.msg != nullptr ? z_.msg : "zlib error");
  }

  git_indexer* indexer_;
  git_indexer_progress stats_{};
  platform::ossl::MdCtx hash_;
  z_stream z_{};
  bool deflating_ = false;
  std::string pending_;
};

using platform::errors::Make;
using platform::errors::PathError;

// Makes the names in dir durable.
Error syncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Make<PathError>("open", dir, errno);
  const int rc = fsync(fd);
  const int err = errno;
  close(fd);
  return rc == 0 ? Error() : Make<PathError>("fsync", dir, err);
}

Error moveInto(const std::string& from, const std::string& to) {
  if (std::rename(from.c_str(), to.c_str()) != 0) return Make<PathError>("rename", from, errno);
  return Error();
}

// Writes the objects as a pack into a fresh indexer in dir and commits it; *name is its hash.
Error indexPack(const std::string& dir, const std::vector<const heldObject*>& objects,
                std::string* name) {
  git_indexer_options options;
  if (int rc = git_indexer_options_init(&options, GIT_INDEXER_OPTIONS_VERSION); rc < 0) {
    return LastError(rc);
  }
  IndexerPtr indexer;
  {
    // No object database: the pack is complete, it has no base to look up.
    git_indexer* raw = nullptr;
    if (int rc = git_indexer_new(&raw, dir.c_str(), 0, nullptr, &options); rc < 0) {
      return LastError(rc);
    }
    indexer.reset(raw);
  }
  packStream pack(indexer.get());
  if (Error err = pack.Begin(static_cast<uint32_t>(objects.size()))) return err;
  for (const heldObject* object : objects) {
    if (Error err = pack.Add(object->type, object->data)) return err;
  }
  if (Error err = pack.Finish()) return err;
  git_indexer_progress stats{};
  if (int rc = git_indexer_commit(indexer.get(), &stats); rc < 0) return LastError(rc);
  *name = git_indexer_name(indexer.get());
  return Error();
}

}  // namespace

Error AttachObjectBuffer(git_repository* repo, ObjectBuffer* out) {
  git_odb* odb = nullptr;
  if (int rc = git_repository_odb(&odb, repo); rc < 0) return LastError(rc);
  GitHandle<git_odb, git_odb_free> odb_ref(odb);

  auto* backend = new objectBufferBackend{};
  backend->contents = new objectBufferBackend::Contents;
  if (int rc = git_odb_init_backend(&backend->parent, GIT_ODB_BACKEND_VERSION); rc < 0) {
    freeBackend(&backend->parent);
    return LastError(rc);
  }
  backend->parent.read = readObject;
  backend->parent.read_header = readHeader;
  backend->parent.write = writeObject;
  backend->parent.exists = exists;
  backend->parent.free = freeBackend;
  if (int rc = git_odb_add_backend(odb, &backend->parent, kPriority); rc < 0) {
    freeBackend(&backend->parent);
    return LastError(rc);
  }
  out->backend_ = backend;
  return Error();
}

size_t ObjectBuffer::Objects() const {
  return backend_ == nullptr ? 0 : backend_->contents->order.size();
}

size_t ObjectBuffer::Commits() const {
  return backend_ == nullptr ? 0 : backend_->contents->commits;
}

Error ObjectBuffer::Store(const std::string& pack_dir, std::string* name) const {
  name->clear();
  if (Objects() == 0) return Error();
  const auto& contents = *backend_->contents;

  // Commits, trees, blobs, tags (the order of their type numbers), each kind most recent first: the
  // order in which readers of recent history meet them.
  std::vector<const heldObject*> objects;
  objects.reserve(contents.order.size());
  for (auto it = contents.order.rbegin(); it != contents.order.rend(); ++it) {
    objects.push_back(&contents.objects.at(*it));
  }
  std::stable_sort(objects.begin(), objects.end(),
                   [](const heldObject* a, const heldObject* b) { return a->type < b->type; });

  // Repositories normally have it; one that does not gets it, as git would make it.
  if (mkdir(pack_dir.c_str(), 0777) != 0 && errno != EEXIST) {
    return Make<PathError>("mkdir", pack_dir, errno);
  }
  // The indexer works in a directory of its own, so that nothing of an unfinished pack is ever
  // where readers look; what a killed run leaves there, git's pruning of stale "tmp_" entries
  // removes.
  const std::string pattern = pack_dir + "/tmp_wexfold_XXXXXX";
  std::string work = pattern;
  if (mkdtemp(work.data()) == nullptr) return Make<PathError>("mkdtemp", pattern, errno);
  std::string hash;
  Error err = indexPack(work, objects, &hash);
  // The pack first and its index last, each name durable before the next: a reader finds a pack
  // through its index, so it sees the whole pack or none of it.
  if (!err) {
    for (const char* suffix : {".pack", ".idx"}) {
      const std::string file = "/pack-" + hash + suffix;
      if ((err = moveInto(work + file, pack_dir + file))) break;
      if ((err = syncDirectory(pack_dir))) break;
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  if (err) return err;
  *name = hash;
  return Error();
}

}  // namespace korrin::wexfoldutil
