#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Files, folders and the places the suite looks for them. Paths are code-page bytes here.
namespace platform {

// How a file operation ended: well, or with the system's reason (an errno value), which it
// carries back to whoever reports it.
class FileResult final {
  public:
    FileResult() = default;
    static FileResult failed(int error) { return FileResult(error == 0 ? EIO : error); }

    explicit operator bool() const { return error_ == 0; }
    int error() const { return error_; }
    // The system's text for the reason, in the locale's language and code page.
    std::string reason() const;

  private:
    explicit FileResult(int error) : error_(error) {}
    int error_ = 0;
};

// The whole file into bytes; a folder fails with EISDIR.
FileResult readFile(const std::string& path, std::string& bytes);

// A file written beside its target and renamed over it on commit(), so readers see either the
// old or the new content. An existing target's permissions are kept; a new file gets the
// usual 0666 less the umask. Without commit() the temporary file is removed again.
class AtomicFile final {
  public:
    explicit AtomicFile(std::string path);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    // After the first failure every later call fails with the same reason.
    FileResult open();
    FileResult write(std::string_view bytes);
    // With replaceExisting false, a target that exists by then makes the commit fail.
    FileResult commit(bool replaceExisting = true);

  private:
    FileResult fail(int error);

    std::string path_;
    std::string tempPath_;
    int fd_ = -1;
    FileResult failure_;
};

FileResult writeFileAtomic(const std::string& path, std::string_view bytes);

// The file's bytes put at destination atomically; a copy onto the file itself changes nothing.
// With replaceExisting false, an existing destination makes the copy fail and stays as it is.
FileResult copyFile(const std::string& source, const std::string& destination,
                    bool replaceExisting = true);
// Both paths name one existing file (the same device and inode).
bool sameFile(const std::string& a, const std::string& b);

struct FolderEntry {
    enum class Kind { File, Folder, LinkToFolder, Other };
    std::string name;
    Kind kind;
};
// The entries of a folder (hidden ones included, "." and ".." left out), in the system's
// order; a link counts as what it points to, except that a link to a folder is told apart.
std::optional<std::vector<FolderEntry>> listFolder(const std::string& path);

bool exists(const std::string& path);  // a file or a folder
bool isDirectory(const std::string& path);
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
// in it) is writable, else in $XDG_CONFIG_HOME/veilmark (default ~/.config/veilmark).
std::string settingsFilePath(const std::string& programFolder, const std::string& fileName);

// The desktop folder: XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop, else the home
// folder; with a trailing "/".
std::string desktopFolder();

// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config), without trailing "/".
std::string configHome();

}  // namespace platform
