// Everything the tool asks of the operating system, behind one small
// interface: environment, standard streams, files reached without leaving a
// root directory, atomic file publication, directory listings and sleeping.
// The system calls, one file per platform (platform_posix.cpp,
// platform_windows.cpp), below the portable steps that use them
// (publication.cpp); the rest of the tool sees only this header.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace deze::platform {

// An operation on a file or stream failed. what() names the operation, the
// path and the system's description of the cause.
class IoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The variable's value, or nullopt when it is unset.
std::optional<std::string> GetEnvironmentVariable(const char* name);

// A path from UTF-8 text such as a variable's value. Where paths are UTF-16
// (Windows), a path made from plain chars would take them in the C
// runtime's code page instead.
inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// The path as UTF-8 text, for messages.
inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The user's home directory from the environment (HOME on POSIX, USERPROFILE
// on Windows), or an empty path when the environment names none.
std::filesystem::path UserHomeDirectory();

// Writes every byte to standard output unchanged (no line-ending
// translation). Throws IoError when the stream refuses a byte.
void WriteToStdout(std::string_view bytes);

// Best effort: a diagnostic that cannot be written has nowhere else to go.
void WriteToStderr(std::string_view text) noexcept;

// A place on the disk: a root directory taken as it is (a person chose it,
// and it may be a symbolic link), and a relative path below it in which no
// component may be a symbolic link (on Windows: a reparse point of any kind).
// Whatever is reached through a Place therefore lies inside its root. An
// empty `below` names the root itself.
struct Place {
  std::filesystem::path root;
  std::filesystem::path below;

  std::filesystem::path full() const { return below.empty() ? root : root / below; }
};

// What a directory entry is, without following a link.
enum class EntryKind { kRegularFile, kDirectory, kSymbolicLink, kOther };

// "<path> is a symbolic link; deze follows no links below <root>", or that
// it is a directory, or no regular file: the refusal of an entry of `kind`
// where a regular file belongs.
std::string NotARegularFileMessage(const Place& place, EntryKind kind);

#ifdef _WIN32
using NativeFile = void*;
#else
using NativeFile = int;
#endif

// An open regular file, read from its start.
class FileReader {
 public:
  // The regular file at `place`, or nullopt when nothing is there. Throws
  // IoError when something else is there (a link or a reparse point below
  // the root, a directory, a FIFO, a device) or it cannot be opened; never
  // waits for a FIFO's writer.
  static std::optional<FileReader> Open(const Place& place);

  FileReader(FileReader&& other) noexcept;
  FileReader& operator=(FileReader&&) = delete;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  ~FileReader();

  // The next bytes, at most buffer.size() of them, in `buffer`; empty at the
  // end of the file. Throws IoError.
  std::string_view Read(std::span<char> buffer);

  // The file's size when it was opened.
  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  FileReader(NativeFile file, std::filesystem::path path, std::uint64_t size);

  NativeFile file_;
  std::filesystem::path path_;
  std::uint64_t size_;
};

// The bytes of a new file, one chunk at a time; an empty chunk ends them.
using ChunkSource = std::function<std::string_view()>;

enum class Existing { kReplace, kKeep };

// Tells which names in a directory are files of the kind published there
// (for tracked contexts: a valid id and ".md").
using NameRule = std::function<bool(std::string_view name)>;

// Hears what a publication did that the person should know of, in words.
using Note = std::function<void(std::string_view message)>;

// Publishes the bytes of `source` at `place` in one step: they go to a
// temporary file beside it, are flushed to disk, and only then take the
// final name, so a reader or a crash sees either the old file or the
// complete new one. Creates missing directories below the root (and the
// root). A file replaced keeps its permissions and, where the process may
// set it, its owner. With Existing::kKeep nothing at `place` is ever
// overwritten, and the call returns false when a file is there. Refuses
// (IoError) when something other than a regular file is at `place`, and on
// any failure, leaving no temporary file behind; an interrupt or a
// termination request removes it too. Flushes the directory, so that what
// was published survives a power cut once the call returns. Removes what
// publications of files that `published_names` accepts left in the
// directory long ago, and nothing else.
//
// While the file takes its name, the name is claimed (a hidden
// ".<name>.claim" beside it): a publication waits a few seconds for another
// one's claim, then refuses (IoError); a claim whose process has ended is
// taken over at once, telling `note`.
bool PublishFile(const Place& place, const ChunkSource& source, Existing existing,
                 const NameRule& published_names, const Note& note = nullptr);

// Removes the regular file at `place`, durably; false when nothing was
// there. Throws IoError when something else is there or it cannot be
// removed.
bool RemoveFile(const Place& place);

struct DirectoryEntry {
  std::string name;  // UTF-8
  EntryKind kind;
};

// The entries directly in the directory at `place`, in no particular order
// and without "." and ".."; empty when the directory does not exist. Throws
// IoError otherwise.
std::vector<DirectoryEntry> ListDirectory(const Place& place);

// Blocks for `duration`. An interrupt (Ctrl-C) ends the process as usual.
inline void Sleep(std::chrono::seconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace deze::platform
