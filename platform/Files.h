#pragma once

#include <cstdint>
#include <functional>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;

#include "platform/AtomicFile.h"
#include "platform/FileResult.h"

// Files, folders and the places the suite looks for them. Paths are code-page bytes here.
namespace platform {

// The whole file into bytes, and its status into info when asked. A regular file only: a folder
// fails with EISDIR, a FIFO, a device or a socket with FileResult::notRegularFile(). Reading
// stops after limit bytes.
FileResult readFile(const std::string& path, std::string& bytes, struct stat* info = nullptr,
                    size_t limit = SIZE_MAX);
// The same into a string whose room may come from platform::largeBuffers().
FileResult readFile(const std::string& path, std::pmr::string& bytes, struct stat* info = nullptr,
                    size_t limit = SIZE_MAX);

// A folder opened to open files beneath it (see openBeneath); -1 when it cannot be. The caller
// closes it.
int openFolder(const std::string& path);
// The regular file at relative beneath folder (a descriptor from openFolder), opened for reading
// with its status in info; -1 and why not. Nothing leads out of the folder: an absolute path, a
// ".." above it and a symbolic link that ends outside it fail with EXDEV, while a link that stays
// inside is followed (as a site's server follows it). A FIFO or a device is refused at once.
int openBeneath(int folder, const std::string& relative, struct stat& info, FileResult& failure);
// readFile for the file at relative beneath folder, by openBeneath's rule.
FileResult readFileBeneath(const std::string& folder, const std::string& relative,
                           std::string& bytes, struct stat* info = nullptr,
                           size_t limit = SIZE_MAX);
// openBeneath's way where the kernel has no openat2: one name at a time, none followed unless
// it is a link read and walked by the same rule. Any kind of file; -1 with errno. Open to tests
// so that both ways are held to one table.
int openBeneathByWalk(int folder, const std::string& relative);

// Whether the open file is as it was when seen: not cut, grown or written since.
bool unchangedSince(int fd, const struct stat& seen);

FileResult writeFileAtomic(const std::string& path, std::string_view bytes,
                           Reach reach = Reach::Follow);

// The file's bytes put at destination atomically; a copy onto the file itself changes nothing.
// With replaceExisting false, an existing destination makes the copy fail and stays as it is
// (with Reach::InFolder a link there does not count: it is replaced).
// sourceFailed, when given, tells whether a failure was the source's (it could not be read)
// rather than the destination's.
FileResult copyFile(const std::string& source, const std::string& destination,
                    bool replaceExisting = true, Reach reach = Reach::Follow,
                    bool* sourceFailed = nullptr);
// Removes name in folder (a descriptor) whatever it is: a file, a link (never what it leads to)
// or a folder with all it holds, each entry reached by its one name beneath its folder. A folder
// on which another file system is mounted is not entered: that fails with EXDEV.
FileResult removeBeneath(int folder, const std::string& name);
// bytes put at destination atomically as a copy of a file of that mode and modification time
// (a new destination gets the mode; an existing one keeps its own). sourceIntact, when given,
// is asked once the bytes are written: its failure (a source changed while read) is the
// copy's, and the destination stays as it was.
FileResult writeCopy(const std::string& destination, std::string_view bytes, unsigned mode,
                     const timespec& modified, bool replaceExisting = true,
                     const std::function<FileResult()>& sourceIntact = {},
                     Reach reach = Reach::Follow);
// Both paths name one existing file (the same device and inode).
bool sameFile(const std::string& a, const std::string& b);

// The file a chain of symbolic links ends at (which need not exist yet).
std::string followLinks(std::string path);

// The path with every link, "." and ".." resolved, without a trailing "/" (except "/" itself);
// what does not exist yet is appended to the real path of its nearest existing parent.
std::string resolvePath(const std::string& path);

bool exists(const std::string& path);  // a file or a folder
// The permission bits of what the path names, nothing when it cannot be looked at.
std::optional<unsigned> fileMode(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);  // links followed
bool isSymlink(const std::string& path);
bool makeDirectory(const std::string& path);  // one level; true when it exists afterwards

// The full path of what was found: a name holding "/" is tested as it is; a bare name is
// looked for in the program's folder, the current folder, then the folders of PATH.
std::optional<std::string> searchFile(const std::string& name);

std::string tempFolder();     // $TMPDIR, else /tmp, ending with "/"
std::string makeTempFile();   // a new empty file "vmkXXXXXX" there, or "" on failure
std::string programFile();    // the running program's full path
std::string programFolder();  // the running program's folder, ending with "/"
std::string currentFolder();  // ending with "/"

// Where a program's settings file lives: beside the programs when that folder (or the file
// in it) is writable and not under /usr, else in $XDG_CONFIG_HOME/veilmark (default
// ~/.config/veilmark).
std::string settingsFilePath(const std::string& programFolder, const std::string& fileName);

// The desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop, else the home
// folder; with a trailing "/".
std::string desktopFolder();

// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), without trailing "/".
std::string configHome();

}  // namespace platform
