#include "updater/install.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

namespace qv::updater {

namespace {

std::string errno_text(const std::string& what, int err) { return what + ": " + std::strerror(err); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// The ELF identity of the programs this build runs.
#if defined(__x86_64__)
constexpr uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr uint16_t kMachine = EM_ARM;
#elif defined(__riscv)
constexpr uint16_t kMachine = EM_RISCV;
#elif defined(__powerpc64__)
constexpr uint16_t kMachine = EM_PPC64;
#else
#error "no ELF machine number for this architecture"
#endif
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kByteOrder = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// A 16-bit field of the header in the file's own byte order.
uint16_t half_at(std::string_view bytes, size_t at) {
  const auto lo = static_cast<unsigned char>(bytes[at]), hi = static_cast<unsigned char>(bytes[at + 1]);
  return kByteOrder == ELFDATA2LSB ? uint16_t(lo | hi << 8) : uint16_t(hi | lo << 8);
}

// What a file is, for the refusal's text: the usual shapes a release's
// download takes when it is not the program itself.
std::string kind_of(std::string_view bytes) {
  auto starts = [&](std::string_view magic) { return bytes.substr(0, magic.size()) == magic; };
  if (starts("\x1f\x8b")) return "a gzip archive";
  if (starts("\xfd"
             "7zXZ"))
    return "an xz archive";
  if (starts("BZh")) return "a bzip2 archive";
  if (starts("\x28\xb5\x2f\xfd")) return "a zstd archive";
  if (starts("PK\x03\x04")) return "a zip archive";
  if (bytes.size() > 262 && bytes.substr(257, 5) == "ustar") return "a tar archive";
  if (bytes.empty()) return "empty";
  return "not a program";
}

}  // namespace

Expected<void, std::string> check_runnable_here(std::string_view bytes) {
  auto refused = [](std::string why) {
    return unexpected("the update package is not a program for this machine: " + std::move(why));
  };
  if (bytes.substr(0, 2) == "#!") return {};
  if (bytes.substr(0, SELFMAG) != std::string_view(ELFMAG, SELFMAG)) return refused(kind_of(bytes));
  // e_type and e_machine sit at the same offsets in both classes.
  static_assert(offsetof(Elf32_Ehdr, e_machine) == offsetof(Elf64_Ehdr, e_machine));
  if (bytes.size() < sizeof(Elf32_Ehdr)) return refused("a cut-short ELF file");
  const auto cls = static_cast<unsigned char>(bytes[EI_CLASS]);
  const auto order = static_cast<unsigned char>(bytes[EI_DATA]);
  if (cls != kClass || order != kByteOrder) return refused("an ELF file of another word size or byte order");
  const uint16_t type = half_at(bytes, offsetof(Elf64_Ehdr, e_type));
  if (type != ET_EXEC && type != ET_DYN) return refused("an ELF file that is not an executable");
  if (half_at(bytes, offsetof(Elf64_Ehdr, e_machine)) != kMachine)
    return refused("an executable for another architecture");
  return {};
}

Expected<void, std::string> install_program(const std::filesystem::path& target, std::string_view bytes) {
  if (auto ok = check_runnable_here(bytes); !ok) return ok;
  return replace_file_atomically(target, bytes);
}

std::filesystem::path current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // After the file was replaced the link reads "/path (deleted)".
  std::string s = p.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (s.size() > kDeleted.size() && s.compare(s.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    s.resize(s.size() - kDeleted.size());
  return s;
}

Expected<void, std::string> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes) {
  const auto dir = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  mode_t mode = 0755;
  if (struct stat st{}; ::stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;

  // A name of our own in the same folder (so the rename stays on one file
  // system), created exclusively.
  std::random_device rd;
  std::filesystem::path tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = dir / ("." + target.filename().string() + ".update-" + std::to_string(rd()));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST)
      return unexpected(errno_text("cannot write the update beside " + target.string(), errno));
  }
  if (fd < 0) return unexpected("cannot write the update beside " + target.string());
  Fd file(fd);
  auto abandon = [&](std::string text) {
    ::unlink(tmp.c_str());
    return unexpected(std::move(text));
  };

  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(file.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno_text("cannot write the update", errno));
    }
    done += size_t(n);
  }
  if (::fchmod(file.get(), mode) != 0) return abandon(errno_text("cannot set the update's permissions", errno));
  if (::fsync(file.get()) != 0) return abandon(errno_text("cannot flush the update to disk", errno));
  if (::close(file.release()) != 0) return abandon(errno_text("cannot write the update", errno));
  if (::rename(tmp.c_str(), target.c_str()) != 0)
    return abandon(errno_text("cannot replace " + target.string(), errno));

  // The rename itself reaches the disk with the folder's entry.
  if (int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

}  // namespace qv::updater
