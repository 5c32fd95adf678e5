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

// An object stored on the way: its pack (an index into the list of packs), the offset of its
// entry there, its type and its size.
struct storedObject {
  size_t pack;
  uint64_t offset;
  git_object_t type;
  size_t size;
};

template <typename V>
using OidMap = std::unordered_map<git_oid, V, oidHash, oidEqual>;
using IndexerPtr = GitHandle<git_indexer, git_indexer_free>;

}  // namespace

// libgit2 sees only `parent`, which comes first, so a pointer to it is a pointer to the whole.
struct objectBufferBackend {
  git_odb_backend parent;
  struct Contents {
    std::string pack_dir;
    size_t limit = 0;
    OidMap<heldObject> held;
    std::vector<git_oid> order;      // of the held objects, as written
    size_t held_bytes = 0;           // their data
    size_t commits = 0;              // written, held or stored
    std::vector<std::string> packs;  // the .pack files stored on the way
    OidMap<storedObject> stored;
    bool store_failed = false;  // a store on the way failed: hold everything from then on
  } * contents;
};

namespace {

using platform::errors::Make;
using platform::errors::PathError;

objectBufferBackend::Contents& contentsOf(git_odb_backend* backend) {
  return *reinterpret_cast<objectBufferBackend*>(backend)->contents;
}

template <typename V>
const V* find(const OidMap<V>& objects, const git_oid* id) {
  auto it = objects.find(*id);
  return it == objects.end() ? nullptr : &it->second;
}

// Fails a backend call with the error's text.
int fail(const Error& err) {
  git_error_set_str(GIT_ERROR_ODB, err.Text().c_str());
  return -1;
}

// A buffer that libgit2 frees; the empty blob still needs one of its own.
void* allocate(git_odb_backend* backend, size_t size) {
  void* data = git_odb_backend_data_alloc(backend, size == 0 ? 1 : size);
  if (data == nullptr) git_error_set_oom();
  return data;
}

// Reads an object stored on the way from its pack into out, which has room for one byte more than
// the object's size: the entry's header must give the object's type and size, and its data must
// inflate to exactly that many bytes.
int readStored(const std::string& path, const storedObject& object, const git_oid* id,
               unsigned char* out) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Repacked meanwhile: the other backends find the object where it went.
    if (errno == ENOENT) return GIT_ENOTFOUND;
    return fail(Make<PathError>("open", path, errno));
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    close(fd);
    git_error_set_oom();
    return -1;
  }
  const uint64_t room = uint64_t{object.size} + 1;
  uint64_t given = 0;  // of room, to zlib
  z.next_out = out;
  const auto corrupt = [&](const char* what) {
    return platform::errors::Errorf("read %s: object %s: %s", path, OidString(*id), what);
  };
  Error err;
  bool header = true;
  int zrc = Z_OK;
  unsigned char in[64 * 1024];
  for (uint64_t at = object.offset; !err && zrc != Z_STREAM_END;) {
    const ssize_t got = pread(fd, in, sizeof in, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      err = Make<PathError>("read", path, errno);
      break;
    }
    if (got == 0) {
      err = corrupt("cut short");
      break;
    }
    at += static_cast<uint64_t>(got);
    z.next_in = in;
    z.avail_in = static_cast<uInt>(got);
    if (header) {
      // As written: the type and four bits of the size, then seven bits per byte, lowest first.
      unsigned char byte = *z.next_in++;
      --z.avail_in;
      const int type = (byte >> 4) & 7;
      uint64_t size = byte & 0x0f;
      for (int shift = 4; (byte & 0x80) != 0 && z.avail_in > 0 && shift < 64; shift += 7) {
        byte = *z.next_in++;
        --z.avail_in;
        size |= static_cast<uint64_t>(byte & 0x7f) << shift;
      }
      if ((byte & 0x80) != 0 || type != object.type || size != object.size) {
        err = corrupt("entry does not match");
        break;
      }
      header = false;
    }
    while (z.avail_in > 0 && zrc != Z_STREAM_END) {
      if (z.avail_out == 0) {
        if (given == room) {
          err = corrupt("size differs from its entry");
          break;
        }
        z.avail_out = static_cast<uInt>(std::min<uint64_t>(room - given, UINT_MAX));
        given += z.avail_out;
      }
      zrc = inflate(&z, Z_NO_FLUSH);
      if (zrc != Z_OK && zrc != Z_STREAM_END) {
        err = corrupt(z.msg != nullptr ? z.msg : "inflate failed");
        break;
      }
    }
  }
  if (!err && z.total_out != object.size) err = corrupt("size differs from its entry");
  inflateEnd(&z);
  close(fd);
  return err ? fail(err) : 0;
}

int readObject(void** data, size_t* len, git_object_t* type, git_odb_backend* backend,
               const git_oid* id) {
  const auto& contents = contentsOf(backend);
  if (const heldObject* object = find(contents.held, id)) {
    void* copy = allocate(backend, object->data.size());
    if (copy == nullptr) return -1;
    std::memcpy(copy, object->data.data(), object->data.size());
    *data = copy;
    *len = object->data.size();
    *type = object->type;
    return 0;
  }
  const storedObject* object = find(contents.stored, id);
  if (object == nullptr) return GIT_ENOTFOUND;
  void* out = allocate(backend, object->size + 1);
  if (out == nullptr) return -1;
  if (int rc =
          readStored(contents.packs[object->pack], *object, id, static_cast<unsigned char*>(out));
      rc < 0) {
    git_odb_backend_data_free(backend, out);
    return rc;
  }
  *data = out;
  *len = object->size;
  *type = object->type;
  return 0;
}

int readHeader(size_t* len, git_object_t* type, git_odb_backend* backend, const git_oid* id) {
  const auto& contents = contentsOf(backend);
  if (const heldObject* object = find(contents.held, id)) {
    *len = object->data.size();
    *type = object->type;
    return 0;
  }
  if (const storedObject* object = find(contents.stored, id)) {
    *len = object->size;
    *type = object->type;
    return 0;
  }
  return GIT_ENOTFOUND;
}

int exists(git_odb_backend* backend, const git_oid* id) {
  const auto& contents = contentsOf(backend);
  return find(contents.held, id) != nullptr || find(contents.stored, id) != nullptr;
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

  // Where the next object's entry starts in the pack.
  uint64_t Offset() const { return offset_; }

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
    offset_ += size;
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
  uint64_t offset_ = 0;
};

PublishObserver publishObserver = nullptr;

// Makes the names in dir durable.
Error syncDirectory(const std::string& dir) {
  if (publishObserver != nullptr) publishObserver("fsync " + dir);
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Make<PathError>("open", dir, errno);
  const int rc = fsync(fd);
  const int err = errno;
  close(fd);
  return rc == 0 ? Error() : Make<PathError>("fsync", dir, err);
}

Error moveInto(const std::string& from, const std::string& to) {
  if (publishObserver != nullptr) publishObserver("rename " + from + " " + to);
  if (std::rename(from.c_str(), to.c_str()) != 0) return Make<PathError>("rename", from, errno);
  return Error();
}

using heldEntry = OidMap<heldObject>::value_type;

// Writes the objects as a pack into a fresh indexer in dir and commits it; *name is its hash and
// offsets[i] where the entry of objects[i] starts.
Error indexPack(const std::string& dir, const std::vector<const heldEntry*>& objects,
                std::string* name, std::vector<uint64_t>* offsets) {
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
  offsets->clear();
  offsets->reserve(objects.size());
  for (const heldEntry* object : objects) {
    offsets->push_back(pack.Offset());
    if (Error err = pack.Add(object->second.type, object->second.data)) return err;
  }
  if (Error err = pack.Finish()) return err;
  git_indexer_progress stats{};
  if (int rc = git_indexer_commit(indexer.get(), &stats); rc < 0) return LastError(rc);
  *name = git_indexer_name(indexer.get());
  return Error();
}

// Writes the held objects as one pack into pack_dir and returns once it is durably there; *name
// is its hash, offsets as above, in the order of *objects.
Error storePack(const objectBufferBackend::Contents& contents,
                std::vector<const heldEntry*>* objects, std::string* name,
                std::vector<uint64_t>* offsets) {
  // Commits, trees, blobs, tags (the order of their type numbers), each kind most recent first: the
  // order in which readers of recent history meet them.
  objects->clear();
  objects->reserve(contents.order.size());
  for (auto it = contents.order.rbegin(); it != contents.order.rend(); ++it) {
    objects->push_back(&*contents.held.find(*it));
  }
  std::stable_sort(objects->begin(), objects->end(), [](const heldEntry* a, const heldEntry* b) {
    return a->second.type < b->second.type;
  });

  const std::string& pack_dir = contents.pack_dir;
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
  Error err = indexPack(work, *objects, &hash, offsets);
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

// Stores the held objects as a pack on the way and lets go of them; they are read from the pack
// from then on.
Error storeHeld(objectBufferBackend::Contents& contents) {
  std::vector<const heldEntry*> objects;
  std::string name;
  std::vector<uint64_t> offsets;
  if (Error err = storePack(contents, &objects, &name, &offsets)) return err;
  const size_t pack = contents.packs.size();
  contents.packs.push_back(contents.pack_dir + "/pack-" + name + ".pack");
  contents.stored.reserve(contents.stored.size() + objects.size());
  for (size_t i = 0; i < objects.size(); ++i) {
    const auto& [id, object] = *objects[i];
    contents.stored.try_emplace(id,
                                storedObject{pack, offsets[i], object.type, object.data.size()});
  }
  // Swapped out rather than cleared, so that the memory goes back, the tables' included.
  objects.clear();
  OidMap<heldObject>().swap(contents.held);
  std::vector<git_oid>().swap(contents.order);
  contents.held_bytes = 0;
  return Error();
}

int writeObject(git_odb_backend* backend, const git_oid* id, const void* data, size_t len,
                git_object_t type) {
  auto& contents = contentsOf(backend);
  if (find(contents.held, id) != nullptr || find(contents.stored, id) != nullptr) return 0;
  // What is held goes to a pack first when this object would take it past the limit, so that
  // never more than the limit (or this one object) is held. Should that fail, the objects stay
  // held, and so does everything after them: the final store has them all.
  if (!contents.held.empty() && !contents.store_failed &&
      contents.held_bytes + len > contents.limit) {
    if (Error err = storeHeld(contents)) {
      contents.store_failed = true;
      git_error_clear();
    }
  }
  auto it = contents.held.try_emplace(*id).first;
  it->second.type = type;
  it->second.data.assign(static_cast<const char*>(data), len);
  contents.order.push_back(*id);
  contents.held_bytes += len;
  if (type == GIT_OBJECT_COMMIT) ++contents.commits;
  return 0;
}

}  // namespace

void SetPublishObserver(PublishObserver observer) { publishObserver = observer; }

Error AttachObjectBuffer(git_repository* repo, const std::string& pack_dir, ObjectBuffer* out,
                         size_t limit) {
  git_odb* odb = nullptr;
  if (int rc = git_repository_odb(&odb, repo); rc < 0) return LastError(rc);
  GitHandle<git_odb, git_odb_free> odb_ref(odb);

  auto* backend = new objectBufferBackend{};
  backend->contents = new objectBufferBackend::Contents;
  backend->contents->pack_dir = pack_dir;
  backend->contents->limit = limit;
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

size_t ObjectBuffer::Packs() const {
  return backend_ == nullptr ? 0 : backend_->contents->packs.size();
}

Error ObjectBuffer::Store(std::string* name) const {
  name->clear();
  if (Objects() == 0) return Error();
  std::vector<const heldEntry*> objects;
  std::vector<uint64_t> offsets;
  return storePack(*backend_->contents, &objects, name, &offsets);
}

}  // namespace korrin::wexfoldutil
