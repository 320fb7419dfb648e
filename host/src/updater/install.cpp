#include "updater/install.hpp"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <type_traits>

#include "platform/process.hpp"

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

using Ehdr = std::conditional_t<kClass == ELFCLASS64, Elf64_Ehdr, Elf32_Ehdr>;
using Phdr = std::conditional_t<kClass == ELFCLASS64, Elf64_Phdr, Elf32_Phdr>;

// A path from the package as the refusal shows it: printable ASCII, clipped.
std::string shown_path(std::string_view path) {
  std::string out;
  for (char c : path.substr(0, 120)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  if (path.size() > 120) out += "...";
  return out;
}

// Whether the kernel can start `path` as an interpreter: a regular file
// (after links) that this process may execute.
bool startable_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Whether [offset, offset + size) lies inside a file of `length` bytes.
bool inside(uint64_t offset, uint64_t size, size_t length) { return offset <= length && size <= length - offset; }

// "#!" interpreter [argument]: the kernel reads the first line, skips blanks
// after "#!" and takes the path up to the next blank or the line's end.
Expected<void, std::string> check_script(std::string_view bytes) {
  std::string_view line = bytes.substr(2);
  line = line.substr(0, line.find('\n'));
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return unexpected(std::string("a script that names no interpreter"));
  line.remove_prefix(start);
  const std::string interpreter(line.substr(0, line.find_first_of(std::string_view(" \t\0", 3))));
  if (!startable_file(interpreter))
    return unexpected("a script whose interpreter " + shown_path(interpreter) + " is not a program on this machine");
  return {};
}

// An ELF file of this machine's class, byte order and architecture that the
// kernel can load: its header and program headers whole, every segment's
// bytes inside the file, and its loader (PT_INTERP), when it names one, a
// program on this machine. A shared object without a loader is a library.
Expected<void, std::string> check_elf(std::string_view bytes) {
  auto no = [](std::string why) { return unexpected(std::move(why)); };
  if (bytes.size() < EI_NIDENT) return no("a cut-short ELF file (its header)");
  const auto cls = static_cast<unsigned char>(bytes[EI_CLASS]);
  const auto order = static_cast<unsigned char>(bytes[EI_DATA]);
  if (cls != kClass || order != kByteOrder) return no("an ELF file of another word size or byte order");
  // The class is this process's own, so its header reads as the native one.
  Ehdr eh;
  if (bytes.size() < sizeof eh) return no("a cut-short ELF file (its header)");
  std::memcpy(&eh, bytes.data(), sizeof eh);
  if (eh.e_type != ET_EXEC && eh.e_type != ET_DYN) return no("an ELF file that is not an executable");
  if (eh.e_machine != kMachine) return no("an executable for another architecture");
  if (eh.e_phentsize != sizeof(Phdr) || eh.e_phnum == 0) return no("an ELF file without program headers");
  if (!inside(eh.e_phoff, uint64_t(eh.e_phnum) * sizeof(Phdr), bytes.size()))
    return no("a cut-short ELF file (its program headers)");
  std::optional<std::string> interpreter;
  for (size_t i = 0; i < eh.e_phnum; ++i) {
    Phdr ph;
    std::memcpy(&ph, bytes.data() + eh.e_phoff + i * sizeof ph, sizeof ph);
    if (!inside(ph.p_offset, ph.p_filesz, bytes.size())) return no("a cut-short ELF file (its segments)");
    if (ph.p_type != PT_INTERP || interpreter) continue;
    // The kernel takes the first one: a path ended by its NUL.
    const std::string_view text = bytes.substr(ph.p_offset, ph.p_filesz);
    if (text.size() < 2 || text.back() != '\0') return no("an ELF file whose loader path is malformed");
    interpreter = std::string(text.substr(0, text.find('\0')));
  }
  if (eh.e_type == ET_DYN && !interpreter) return no("a shared library, not a program");
  if (interpreter && !startable_file(*interpreter))
    return no("a program whose loader " + shown_path(*interpreter) + " is not a program on this machine");
  return {};
}

}  // namespace

Expected<void, std::string> check_runnable_here(std::string_view bytes) {
  auto refused = [](std::string why) {
    return unexpected("the update package is not a program for this machine: " + std::move(why));
  };
  Expected<void, std::string> checked;
  if (bytes.substr(0, 2) == "#!")
    checked = check_script(bytes);
  else if (bytes.substr(0, SELFMAG) == std::string_view(ELFMAG, SELFMAG))
    checked = check_elf(bytes);
  else
    return refused(kind_of(bytes));
  if (!checked) return refused(std::move(checked).error());
  return {};
}

Expected<void, std::string> install_program(const std::filesystem::path& target, std::string_view bytes) {
  if (auto ok = check_runnable_here(bytes); !ok) return ok;
  return replace_file_atomically(target, bytes);
}

std::filesystem::path current_executable() { return platform::current_executable(); }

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
