// Saving a pool: ExprPool::checkpoint.
//
// The target must be a regular file or absent. The records go to
// "<name>.tmp" next to the target, created exclusively and never through a
// symbolic link; the file is flushed, synced to stable storage and renamed
// over the target, and then the directory is synced so that the rename
// itself survives a crash. A reader of the target therefore sees either the
// old file or the complete new one. A save that fails removes its temporary
// file.
//
// Two saves to one target must not write the same temporary file at once, so
// the saver holds an exclusive advisory lock (flock) on it from before it
// truncates the file until after the rename. A saver that waited for the lock
// may find that the file it opened has meanwhile been renamed over the
// target; it then opens the temporary path afresh, so it never truncates a
// file that is no longer the temporary one.
//
// The node count is the longest published prefix of ids at the start: nodes
// that other threads add during the save are not written, and every child of
// a saved node (always a smaller id) is saved too.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "base/overloaded.hpp"
#include "kernel/pool_file.hpp"

namespace veltrane {
namespace {

class FileWriter {
 public:
  explicit FileWriter(int fd) : fd_(fd) {}

  // Each call returns the first error number met so far (0 when none); once
  // a write failed, later calls do nothing.
  void bytes(const void* data, std::size_t n) {
    if (errno_ != 0) return;
    const auto* p = static_cast<const unsigned char*>(data);
    while (n > 0) {
      if (len_ == sizeof buf_ && !flush()) return;
      std::size_t k = std::min(n, sizeof buf_ - len_);
      std::memcpy(buf_ + len_, p, k);
      len_ += k;
      p += k;
      n -= k;
    }
  }
  void u8(std::uint8_t v) { bytes(&v, 1); }
  void u32(std::uint32_t v) {
    unsigned char b[4];
    for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    bytes(b, 4);
  }
  void u64(std::uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    bytes(b, 8);
  }
  // A length that does not fit the format's u32 fields cannot be written.
  void count(std::size_t n) {
    if (n > std::numeric_limits<std::uint32_t>::max()) {
      fail(EOVERFLOW);
      return;
    }
    u32(static_cast<std::uint32_t>(n));
  }
  void text(std::string_view s) {
    count(s.size());
    bytes(s.data(), s.size());
  }
  void ids(std::span<const ExprId> v) {
    count(v.size());
    for (ExprId id : v) u32(id);
  }

  bool flush() {
    std::size_t off = 0;
    while (off < len_) {
      ssize_t w = ::write(fd_, buf_ + off, len_ - off);
      if (w < 0) {
        if (errno == EINTR) continue;
        fail(errno);
        return false;
      }
      off += static_cast<std::size_t>(w);
    }
    len_ = 0;
    return true;
  }

  void fail(int e) {
    if (errno_ == 0) errno_ = e;
  }
  int error() const { return errno_; }

 private:
  int fd_;
  unsigned char buf_[8192];
  std::size_t len_ = 0;
  int errno_ = 0;
};

void write_record(FileWriter& w, const ExprNode& n) {
  w.u8(static_cast<std::uint8_t>(n.index()));
  std::visit(overloaded{
                 [&](const node::Symbol& x) {
                   w.u8(static_cast<std::uint8_t>(x.domain));
                   w.u8(x.commutative ? 1 : 0);
                   w.text(x.name);
                 },
                 [&](const node::Integer& x) { w.text(x.value.get_str(10)); },
                 [&](const node::Rational& x) {
                   w.text(x.value.get_num().get_str(10));
                   w.text(x.value.get_den().get_str(10));
                 },
                 [&](const node::Float& x) {
                   w.u32(x.value.prec());
                   w.text(pool_float_text(x.value));
                 },
                 [&](const node::Add& x) { w.ids(x.args); },
                 [&](const node::Mul& x) { w.ids(x.args); },
                 [&](const node::Pow& x) {
                   w.u32(x.base);
                   w.u32(x.exp);
                 },
                 [&](const node::Func& x) {
                   w.text(x.name);
                   w.ids(x.args);
                 },
                 [&](const node::Piecewise& x) {
                   w.count(x.branches.size());
                   for (const auto& [c, v] : x.branches) {
                     w.u32(c);
                     w.u32(v);
                   }
                   w.u32(x.otherwise);
                 },
                 [&](const node::Predicate& x) {
                   w.u8(predicate_kind_to_file_code(x.kind));
                   w.ids(x.args);
                 },
                 [&](const node::Forall& x) {
                   w.u32(x.var);
                   w.u32(x.body);
                 },
                 [&](const node::Exists& x) {
                   w.u32(x.var);
                   w.u32(x.body);
                 },
                 [&](const node::BigO& x) { w.u32(x.arg); },
                 [&](const node::RootSum& x) {
                   w.u32(x.poly);
                   w.u32(x.var);
                   w.u32(x.body);
                 },
             },
             n);
}

// Closes the descriptor on every path out of the saver.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens the temporary file and takes the exclusive lock on it. The file is
// created exclusively and never through a symbolic link; an existing one is
// reused only when it is a regular file of this user with no other name (a
// stale temporary of an interrupted save), so a link or file planted at the
// temporary name is refused instead of written through. The open retries when
// the file that was locked is no longer the one the path names (another save
// renamed it over the target or removed it meanwhile).
int open_locked(const std::string& tmp, Fd& out) {
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
  while (true) {
    int fd = ::open(tmp.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) {
      // O_NONBLOCK: a planted FIFO must not block the open.
      fd = ::open(tmp.c_str(), kFlags | O_NONBLOCK);
      if (fd < 0 && errno == ENOENT) continue;
      if (fd < 0) return errno;
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return EEXIST;
      }
      int fl = ::fcntl(fd, F_GETFL);
      if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) {
        int e = errno;
        ::close(fd);
        return e;
      }
    }
    if (fd < 0) return errno;
    Fd guard{fd};
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) return errno;
    }
    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) != 0) return errno;
    if (::lstat(tmp.c_str(), &named) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino) continue;
    out.fd = fd;
    guard.fd = -1;
    return 0;
  }
}

// The target must be a regular file or absent: a directory, a symbolic link,
// a device or a FIFO is refused before anything is written. A path that ends
// in "/" can only name a directory.
int check_target(const std::string& path) {
  if (path.empty()) return ENOENT;
  if (path.back() == '/') return EISDIR;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISREG(st.st_mode)) return 0;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  if (S_ISLNK(st.st_mode)) return ELOOP;
  return EINVAL;
}

int sync_file(int fd) {
#if defined(__APPLE__)
  // A full flush of the device's write cache (F_FULLFSYNC, request 51).
  if (::fcntl(fd, 51) == 0) return 0;
#endif
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

// Syncs the directory holding `file`, so that a rename into it is durable.
// File systems that cannot sync a directory (EINVAL) count as success.
int sync_parent_dir(const std::string& file) {
  std::size_t slash = file.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  Fd guard{fd};
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    return errno == EINVAL ? 0 : errno;
  }
  return 0;
}

}  // namespace

Status<PoolFileError> ExprPool::checkpoint(const std::string& path) const {
  if (path.find('\0') != std::string::npos) return err(PoolFileError::io(EINVAL));
  if (int e = check_target(path); e != 0) return err(PoolFileError::io(e));
  const std::string tmp = pool_temp_path(path);

  Fd file;
  if (int e = open_locked(tmp, file); e != 0) return err(PoolFileError::io(e));
  // From here on the temporary file is this save's own (it holds the lock
  // and the name refers to it); every failure removes it before the lock is
  // released, so a failed save leaves no file behind.
  auto fail = [&](int e) {
    ::unlink(tmp.c_str());
    return err(PoolFileError::io(e));
  };
  while (::ftruncate(file.fd, 0) != 0) {
    if (errno != EINTR) return fail(errno);
  }

  const std::uint64_t n = published_prefix();
  FileWriter w(file.fd);
  w.bytes("VLTP", 4);
  w.u32(POOL_FILE_VERSION);
  w.u32(0);
  w.u64(n);
  for (std::uint64_t id = 0; id < n && w.error() == 0; ++id) write_record(w, get(static_cast<ExprId>(id)));
  if (w.error() == 0) w.flush();
  if (w.error() != 0) return fail(w.error());

  if (int e = sync_file(file.fd); e != 0) return fail(e);
  // The lock is held across the rename: a waiting saver must not truncate
  // this file before it has become the target.
  if (::rename(tmp.c_str(), path.c_str()) != 0) return fail(errno);
  if (int e = sync_parent_dir(path); e != 0) return err(PoolFileError::io(e));
  return Unit{};
}

}  // namespace veltrane
