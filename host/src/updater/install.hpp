// Replacing the running executable with a verified package: the new bytes go
// to a file beside it, are flushed to the disk, and take its name in one
// rename, so the path holds the old program or the new one, never a part.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/util/expected.hpp"

namespace qv::updater {

// The executable of this process as a path (not "/proc/self/exe", which keeps
// pointing at the replaced file after an update).
std::filesystem::path current_executable();

// Writes `bytes` next to `target`, flushes them, gives them the target's
// permission bits (0755 when there is no target yet), renames them over the
// target and flushes the folder. Nothing changes at `target` on failure.
Expected<void, std::string> replace_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// Whether `bytes` are a program this machine can start: a whole ELF
// executable of this process's class, byte order and architecture (its
// header and program headers inside the file, and every segment's bytes;
// not a shared library) whose loader, when it names one, is a program here;
// or a "#!" script whose interpreter is a program here. An archive, another
// machine's binary, a cut-short download or a program that needs what this
// machine lacks, written as the executable, would leave an app that can no
// longer start, so anything else is refused with the reason.
Expected<void, std::string> check_runnable_here(std::string_view bytes);

// check_runnable_here, then replace_file_atomically: a package that is no
// program for this machine touches nothing.
Expected<void, std::string> install_program(const std::filesystem::path& target, std::string_view bytes);

}  // namespace qv::updater
