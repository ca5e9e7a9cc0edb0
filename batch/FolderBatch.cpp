#include "batch/FolderBatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "batch/cFileName.h"
#include "common/AppContext.h"
#include "common/Text.h"
#include "common/cExecute.h"
#include "common/mPath.h"
#include "platform/Files.h"
#include "platform/Process.h"

const BatchVariant kFoldwrap{u"/FE", u"Foldwrap", u"Foldwrap.dat"};
const BatchVariant kMailshade{u"/E", u"Mailshade", u"Mailshade.dat"};

namespace {

using ModuleMain::NumberedText;

constexpr std::array kTexts = {
    NumberedText{
        101,
        u"Veilmark "
        u"(Veilmark)"
        u"が見つかりません。\r\nこのプログラムは、Veilmarkと同じディレクトリに格納する必要がありま"
        u"す。\r\n\r\nVeilmarkは、https://veilmark.example/ でダウンロードできます。"},
    NumberedText{102, u"変換したいホームページが格納されているフォルダを選択してください。"},
    NumberedText{103, u"変換後のホームページの保存先を指定してください。"},
    NumberedText{
        104, u"選択されたフォルダに保存することはできません。\r\n別の保存先を指定してください。"},
    NumberedText{105, u"作業が完了しました。"},
    NumberedText{106, u"次のファイルを変換またはコピーできませんでした（%1 個）："},
    NumberedText{
        2101,
        u"Can't find Veilmark (Veilmark).\r\nIt is necessary to store this program in a directory "
        u"same as Veilmark.\r\n\r\nGet Veilmark : https://veilmark.example/download/"},
    NumberedText{2102,
                 u"Please choose the folder that the homepage that you want to convert is stored."},
    NumberedText{2103, u"Please appoint a destination of a homepage after conversion."},
    NumberedText{2104,
                 u"A chosen folder cannot save a homepage after conversion. \r\nPlease appoint "
                 u"other destinations."},
    NumberedText{2105, u"The convert process is complete."},
    NumberedText{2106, u"These files could not be converted or copied (%1 in all):"},
};

constexpr int32_t kSourcePickerFlags = 1;        // file-system folders only
constexpr int32_t kDestinationPickerFlags = 53;  // the same, with a box to type a name
constexpr size_t kFailuresNamed = 5;             // the warning names the first few

std::u16string lower(std::u16string s) {
    for (char16_t& c : s) {
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    }
    return s;
}

bool exists(std::u16string_view path) {
    return platform::exists(text::toBytes(path));
}

// Whether the copy at a (a file, not a link) differs from its source b in size or time.
bool copyDiffers(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::lstat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return true;
    return sa.st_size != sb.st_size || sa.st_mtim.tv_sec != sb.st_mtim.tv_sec ||
           sa.st_mtim.tv_nsec != sb.st_mtim.tv_nsec;
}

// Made absolute against the folder the program was started in, so that Veilmark, which runs
// in the programs' folder, gets the same files.
std::u16string absolute(std::u16string_view path) {
    return path.empty() ? std::u16string()
                        : mPath::ToAbsolutePath(path, ModuleMain::CurrentFolder());
}

std::u16string resolved(std::u16string_view path) {
    return text::fromBytes(platform::resolvePath(text::toBytes(path)));
}

// The warning after the closing message: how many files failed and the first few of them.
std::u16string failureText(const std::vector<std::u16string>& failures) {
    std::u16string textOut = ModuleMain::LoadText(106);
    const std::u16string count = text::fromBytes(std::to_string(failures.size()));
    if (const size_t at = textOut.find(u"%1"); at != std::u16string::npos)
        textOut.replace(at, 2, count);
    for (size_t i = 0; i < failures.size() && i < kFailuresNamed; ++i)
        textOut += u"\r\n" + ModuleMain::OneLine(failures[i]);
    if (failures.size() > kFailuresNamed) textOut += u"\r\n...";
    return textOut;
}

// A folder the walk holds open: what it holds is reached through it, by a short path however
// deep the folder lies.
class OpenFolder {
  public:
    explicit OpenFolder(int fd) : fd_(fd) {}
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;
    ~OpenFolder() { ::close(fd_); }
    int fd() const { return fd_; }

  private:
    const int fd_;
};
using Folder = std::shared_ptr<const OpenFolder>;

// follow: whether a link to a folder counts (the destination's may be links; the source's are
// not walked).
Folder openFolder(int at, const char* name, bool follow) {
    const int fd =
        ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    return fd < 0 ? nullptr : std::make_shared<const OpenFolder>(fd);
}

// The names in the folder (not "." and ".."), in byte order.
std::optional<std::vector<std::string>> namesIn(const OpenFolder& folder) {
    const int own = ::openat(folder.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = own < 0 ? nullptr : ::fdopendir(own);
    if (!dir) {
        const int error = errno;
        if (own >= 0) ::close(own);
        errno = error;
        return std::nullopt;
    }
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    const int error = errno;
    ::closedir(dir);
    errno = error;
    if (error) return std::nullopt;
    std::sort(names.begin(), names.end());  // the same order on every file system
    return names;
}

struct Entry {
    enum class Kind { File, Folder, Skipped, Gone, Failed } kind;
    std::u16string what;  // of a skipped entry
    int error = 0;        // of a failed one
};

// What a FIFO, a socket or a device is called in a message.
std::u16string specialKind(mode_t mode) {
    return S_ISFIFO(mode) ? u"a named pipe" : S_ISSOCK(mode) ? u"a socket" : u"a device";
}

// What a name in the source folder is, a link counting as what it leads to.
Entry entryKind(const OpenFolder& folder, const char* name) {
    struct stat st {};
    if (::fstatat(folder.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return {errno == ENOENT ? Entry::Kind::Gone : Entry::Kind::Failed, u"", errno};
    const bool link = S_ISLNK(st.st_mode);
    if (link && ::fstatat(folder.fd(), name, &st, 0) != 0) {
        if (errno == ELOOP) return {Entry::Kind::Skipped, u"a link that leads round in a circle"};
        if (errno == ENOENT || errno == ENOTDIR)
            return {Entry::Kind::Skipped, u"a link to nothing"};
        return {Entry::Kind::Failed, u"", errno};
    }
    if (S_ISREG(st.st_mode)) return {Entry::Kind::File, u""};
    const std::u16string to = link ? u"a link to " : u"";
    if (S_ISDIR(st.st_mode))
        return link ? Entry{Entry::Kind::Skipped, u"a link to a folder, not followed"}
                    : Entry{Entry::Kind::Folder, u""};
    return {Entry::Kind::Skipped, to + specialKind(st.st_mode)};
}

// Names a file system that ignores case could take for one: the same in lower case.
std::u16string caseKey(std::u16string_view name) {
    static const locale_t unicode = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    std::u16string key(name);
    for (char16_t& c : key) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        c = unicode ? static_cast<char16_t>(::towlower_l(static_cast<wint_t>(c), unicode))
                    : (c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c);
    }
    return key;
}

// Whether the folder holds a and b as one file: a probe named after a, looked up by b's name.
bool oneFileIn(const OpenFolder& folder, const std::string& a, const std::string& b) {
    const std::string prefix = ".vmk-case-" + std::to_string(::getpid()) + "-";
    if (prefix.size() + std::max(a.size(), b.size()) > NAME_MAX) return false;
    const std::string probe = prefix + a;
    const int fd =
        ::openat(folder.fd(), probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    struct stat sa {
    }, sb{};
    const bool same = ::fstatat(folder.fd(), probe.c_str(), &sa, AT_SYMLINK_NOFOLLOW) == 0 &&
                      ::fstatat(folder.fd(), (prefix + b).c_str(), &sb, AT_SYMLINK_NOFOLLOW) == 0 &&
                      sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    ::unlinkat(folder.fd(), probe.c_str(), 0);
    return same;
}

// A deep tree holds a folder of each level open, twice (source and destination).
void allowManyOpenFiles() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

class FolderWalk {
  public:
    FolderWalk(const std::vector<std::u16string>& extensions, TreeWalkEvents& events,
               const WalkRules& rules)
        : extensions_(extensions), events_(events), rules_(rules) {}

    void Walk(std::u16string_view sourceRoot, std::u16string_view destinationRoot) {
        const std::u16string source = cFileName::CutDelimiter(sourceRoot);
        const std::u16string destination = cFileName::CutDelimiter(destinationRoot);
        Folder from = openFolder(AT_FDCWD, orRoot(source).c_str(), true);
        if (!from) return fail(source, errno);
        // A destination that cannot be made is one failure: nothing is walked.
        Folder to;
        listing_ = destinationRoot.empty();
        destinationRoot_ = destination;
        if (!listing_) {
            if (platform::isDirectory(text::toBytes(destination)) || MakeFolderPath(destination))
                to = openFolder(AT_FDCWD, orRoot(destination).c_str(), true);
            if (!to) return fail(destination, errno);
        }
        if (!enter(std::move(from), std::move(to), source, destination)) return;
        while (!levels_.empty()) {
            Level& level = levels_.back();
            if (level.next == level.names.size()) {
                if (rules_.removeStrays && level.destination) removeStrays(level);
                levels_.pop_back();
                continue;
            }
            const std::string& name = level.names[level.next++];
            walkEntry(level, name);  // may add a level, after which level is gone
        }
    }

    // Files that could not be read, converted or written, in the order met.
    const std::vector<std::u16string>& Failures() const { return failures_; }

  private:
    // A root without its trailing "/" is "" for "/" itself.
    static std::string orRoot(const std::u16string& path) {
        return path.empty() ? std::string("/") : text::toBytes(path);
    }

    struct Level {
        Folder source, destination;
        std::u16string sourceName, destinationName;  // full paths
        std::vector<std::string> names;
        size_t next = 0;
        dev_t device;
        ino_t inode;
        // The first name of each case key, for a destination that ignores case.
        std::unordered_map<std::u16string, std::string> firstOfKey;
    };

    // Lists the folder and makes it the level walked next.
    bool enter(Folder source, Folder destination, const std::u16string& sourceName,
               const std::u16string& destinationName) {
        struct stat st {};
        if (::fstat(source->fd(), &st) != 0) {
            fail(sourceName, errno);
            return false;
        }
        for (const Level& above : levels_) {
            if (above.device == st.st_dev && above.inode == st.st_ino) {
                events_.Skipped(sourceName, u"the folder " + ModuleMain::OneLine(above.sourceName) +
                                                u" again, mounted inside itself");
                return false;
            }
        }
        errno = 0;
        auto names = namesIn(*source);
        if (!names) {
            fail(sourceName, errno);
            return false;
        }
        levels_.push_back({std::move(source),
                           std::move(destination),
                           sourceName,
                           destinationName,
                           std::move(*names),
                           0,
                           st.st_dev,
                           st.st_ino,
                           {}});
        return true;
    }

    void walkEntry(Level& level, const std::string& name) {
        const std::u16string shown = text::fromBytes(name);
        const std::u16string source = level.sourceName + u"/" + shown;
        const std::u16string destination = level.destinationName + u"/" + shown;
        // What a write that was cut short left is no page of the site.
        if (platform::isTemporaryName(name))
            return events_.Skipped(source, u"a temporary file of a write, not copied");
        if (platform::isKeptOldContent(name))
            return events_.Skipped(source,
                                   u"the old content a cut-short write kept, not copied "
                                   u"(see whether the file beside it is whole)");
        const Entry entry = entryKind(*level.source, name.c_str());
        switch (entry.kind) {
            case Entry::Kind::Gone:
                return;  // removed since the folder was listed
            case Entry::Kind::Failed:
                return fail(source, entry.error);
            case Entry::Kind::Skipped:
                return events_.Skipped(source, entry.what);
            case Entry::Kind::File:
            case Entry::Kind::Folder:
                break;
        }
        if (listing_) {
            if (entry.kind == Entry::Kind::File) return walkFile(level, name, source, u"");
            Folder from = openFolder(level.source->fd(), name.c_str(), false);
            if (!from) return fail(source, errno);
            enter(std::move(from), nullptr, source, u"");
            return;
        }
        if (entry.kind == Entry::Kind::File && ownPath(level, name))
            return events_.Skipped(source, u"a file the run writes itself there, not copied");
        // Two names that the destination would hold as one file: the second is not written.
        const auto [first, isFirst] = level.firstOfKey.try_emplace(caseKey(shown), name);
        if (!isFirst && oneFileIn(*level.destination, first->second, name)) {
            failures_.push_back(source);
            events_.Failed(source, u"the destination folder ignores case: " +
                                       text::fromBytes(first->second) + u" and " + shown +
                                       u" would be one file there");
            return;
        }
        if (entry.kind == Entry::Kind::File) return walkFile(level, name, source, destination);

        Folder from = openFolder(level.source->fd(), name.c_str(), false);
        if (!from) return fail(source, errno);
        Folder to;
        if (::mkdirat(level.destination->fd(), name.c_str(), 0777) == 0 || errno == EEXIST)
            to = openFolder(level.destination->fd(), name.c_str(), false);
        const int error = errno;
        if (!to) {
            // A link in the destination leads out of it: nothing goes there, and the one line
            // names the link instead of every file beneath.
            struct stat st {};
            if (::fstatat(level.destination->fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISLNK(st.st_mode)) {
                failures_.push_back(destination);
                events_.Failed(destination,
                               u"a link in the destination, not followed: nothing written beyond");
                return;
            }
            // One line for the folder, none for what it would have held.
            return fail(destination, error);
        }
        enter(std::move(from), std::move(to), source, destination);
    }

    // The level's path beneath the destination's root, with name: whether the run writes it.
    bool ownPath(const Level& level, const std::string& name) const {
        if (rules_.own.empty()) return false;
        const std::string path =
            text::toBytes(
                std::u16string_view(level.destinationName).substr(destinationRoot_.size())) +
            "/" + name;
        return std::find(rules_.own.begin(), rules_.own.end(), path.substr(1)) != rules_.own.end();
    }

    // What the destination folder holds without a source in the source folder goes, except what
    // the run writes itself and what a write left. A name the source has in another case that
    // is one file with it here (a folder that ignores case) is the source's.
    void removeStrays(const Level& level) {
        const auto there = namesIn(*level.destination);
        if (!there) return fail(level.destinationName, errno);
        const int fd = level.destination->fd();
        for (const std::string& name : *there) {
            if (std::binary_search(level.names.begin(), level.names.end(), name) ||
                platform::isTemporaryName(name) || platform::isKeptOldContent(name) ||
                ownPath(level, name))
                continue;
            struct stat st {};
            if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const std::u16string key = caseKey(text::fromBytes(name));
            const bool sourcesOwn =
                std::any_of(level.names.begin(), level.names.end(), [&](const std::string& n) {
                    struct stat other {};
                    return caseKey(text::fromBytes(n)) == key &&
                           ::fstatat(fd, n.c_str(), &other, AT_SYMLINK_NOFOLLOW) == 0 &&
                           other.st_dev == st.st_dev && other.st_ino == st.st_ino;
                });
            if (sourcesOwn) continue;
            const std::u16string path = level.destinationName + u"/" + text::fromBytes(name);
            if (const platform::FileResult removed = platform::removeBeneath(fd, name); removed) {
                events_.Removed(path);
            } else {
                failures_.push_back(path);
                events_.Failed(path, u"cannot be removed: " + text::fromBytes(removed.reason()));
            }
        }
    }

    // What stands in the destination at a file's name: a link goes, so that the page or copy
    // takes its place as a file and nothing is written through it (Veilmark, started for a
    // page, follows a link at the path it is given); a FIFO, a socket or a device is refused,
    // never opened.
    bool clearDestination(const OpenFolder& folder, const std::string& name,
                          const std::u16string& destination) {
        struct stat st {};
        if (::fstatat(folder.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))
            return true;
        std::u16string reason;
        if (!S_ISLNK(st.st_mode)) {
            reason = specialKind(st.st_mode) + u" in the destination, not written";
        } else if (::unlinkat(folder.fd(), name.c_str(), 0) != 0 && errno != ENOENT) {
            reason = u"a link in the destination that cannot be replaced: " +
                     text::fromBytes(platform::FileResult::failed(errno).reason());
        } else {
            return true;
        }
        failures_.push_back(destination);
        events_.Failed(destination, reason);
        return false;
    }

    void walkFile(const Level& level, const std::string& name, const std::u16string& source,
                  const std::u16string& destination) {
        if (level.destination && !clearDestination(*level.destination, name, destination)) return;
        WalkedPage page{
            source, destination, reachable(*level.source, name, source),
            level.destination ? reachable(*level.destination, name, destination) : destination,
            nullptr};
        if (page.sourcePath != source || page.destinationPath != destination)
            page.reach =
                std::make_shared<const std::pair<Folder, Folder>>(level.source, level.destination);
        const std::u16string extension = lower(cFileName::GetExtension(source));
        bool listed = false;
        bool failed = false;
        for (const std::u16string& e : extensions_) {
            if (e != extension) continue;
            listed = true;
            failed = !events_.Convert(page) || failed;
        }
        if (failed) failures_.push_back(source);
        if (listed || listing_) return;
        // A file already at the destination is left as it is, as designed; no failure. By the
        // rules, a copy that differs from its source is made again.
        const std::string from = text::toBytes(page.sourcePath);
        const std::string to = text::toBytes(page.destinationPath);
        constexpr platform::Reach kInFolder = platform::Reach::InFolder;
        bool sourceFailed = false;
        platform::FileResult copied = platform::copyFile(from, to, false, kInFolder, &sourceFailed);
        if (!copied && copied.error() == EEXIST && rules_.replaceDiffering && copyDiffers(to, from))
            copied = platform::copyFile(from, to, true, kInFolder, &sourceFailed);
        if (copied) {
            events_.Copied(source);
        } else if (copied.error() == EEXIST) {
            events_.Kept(source);
        } else {
            // The file that failed: the source where it could not be read, else the copy.
            const std::u16string& failed = sourceFailed ? source : destination;
            failures_.push_back(failed);
            events_.Failed(failed, text::fromBytes(copied.reason()));
        }
    }

    // The path the system takes for name in folder: its full path where that is short enough
    // (with room for a temporary file's name beside it), else one through the open folder.
    static std::u16string reachable(const OpenFolder& folder, const std::string& name,
                                    const std::u16string& full) {
        if (text::toBytes(full).size() < PATH_MAX - NAME_MAX) return full;
        return text::fromBytes("/proc/" + std::to_string(::getpid()) + "/fd/" +
                               std::to_string(folder.fd()) + "/" + name);
    }

    void fail(const std::u16string& path, int error) {
        failures_.push_back(path);
        events_.Failed(path,
                       error ? text::fromBytes(platform::FileResult::failed(error).reason()) : u"");
    }

    const std::vector<std::u16string>& extensions_;
    TreeWalkEvents& events_;
    const WalkRules& rules_;
    std::u16string destinationRoot_;
    bool listing_ = false;  // no destination: listed files handed on, nothing made or copied
    std::vector<Level> levels_;
    std::vector<std::u16string> failures_;
};

// Mailshade and Foldwrap: Veilmark started on each listed file, waited for.
class LaunchVeilmark final : public TreeWalkEvents {
  public:
    LaunchVeilmark(const BatchVariant& variant, std::u16string veilmark,
                   std::u16string programFolder, cExecute& launcher)
        : variant_(variant),
          veilmark_(std::move(veilmark)),
          programFolder_(std::move(programFolder)),
          launcher_(launcher) {}

    bool Convert(const WalkedPage& page) override {
        const bool started = launcher_.ShellX(
            programFolder_ + veilmark_,
            {std::u16string(variant_.switchText), page.sourcePath, page.destinationPath}, true,
            programFolder_);
        return started && launcher_.LastExitCode().value_or(1) == 0;
    }

    // What Veilmark does not tell itself goes to standard error, one line each, for a run
    // without a desktop.
    void Skipped(const std::u16string& path, const std::u16string& what) override {
        say(u"skipped " + ModuleMain::OneLine(path) + u": " + what);
    }
    void Failed(const std::u16string& path, const std::u16string& reason) override {
        say(ModuleMain::OneLine(path) + (reason.empty() ? u"" : u": " + reason));
    }

  private:
    void say(const std::u16string& line) const {
        std::fprintf(stderr, "%s: %s\n", text::toUtf8(variant_.title).c_str(),
                     text::toUtf8(line).c_str());
    }

    const BatchVariant& variant_;
    const std::u16string veilmark_;
    const std::u16string programFolder_;
    cExecute& launcher_;
};

}  // namespace

std::span<const ModuleMain::NumberedText> BatchTexts() {
    return kTexts;
}

std::vector<std::u16string> ParseExtensionList(std::u16string_view text) {
    std::vector<std::u16string> list;
    size_t i = 0;
    while (i < text.size()) {
        std::u16string item;
        while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
            ++i;
        if (i < text.size() && text[i] == u'"') {
            const size_t close = text.find(u'"', i + 1);
            item = text.substr(i + 1, close == std::u16string_view::npos ? std::u16string_view::npos
                                                                         : close - i - 1);
            i = close == std::u16string_view::npos ? text.size() : close + 1;
        }
        while (i < text.size() && text[i] != u',' && text[i] != u'\r' && text[i] != u'\n') {
            item.push_back(text[i++]);
        }
        ++i;  // the separator
        while (!item.empty() && (item.back() == u' ' || item.back() == u'\t'))
            item.pop_back();
        if (!item.empty()) list.push_back(lower(std::move(item)));
    }
    if (list.empty()) list = {u"htm", u"html", u"shtml"};
    return list;
}

std::vector<std::u16string> LoadExtensionList(const BatchVariant& variant,
                                              std::u16string_view programFolder) {
    std::u16string listText;
    ModuleMain::ReadTextFile(
        cFileName::AddDelimiter(programFolder) + std::u16string(variant.listFile), listText);
    if (!listText.empty() && listText.front() == u'\xFEFF') listText.erase(0, 1);  // UTF-16 mark
    return ParseExtensionList(listText);
}

bool DestinationAccepted(std::u16string_view source, std::u16string_view destination) {
    return destination.size() < source.size() || destination.substr(0, source.size()) != source;
}

bool PathsOverlap(std::u16string_view a, std::u16string_view b) {
    const std::u16string ra = resolved(a), rb = resolved(b);
    const auto inside = [](const std::u16string& inner, const std::u16string& outer) {
        return outer == u"/" || inner == outer || inner.starts_with(outer + u"/");
    };
    return inside(ra, rb) || inside(rb, ra);
}

bool ResolvedDestinationAccepted(std::u16string_view source, std::u16string_view destination) {
    return DestinationAccepted(resolved(source), resolved(destination)) &&
           !PathsOverlap(source, destination);
}

std::vector<std::u16string> WalkTree(std::u16string_view sourceRoot,
                                     std::u16string_view destinationRoot,
                                     const std::vector<std::u16string>& extensions,
                                     TreeWalkEvents& events, const WalkRules& rules) {
    allowManyOpenFiles();
    FolderWalk walk(extensions, events, rules);
    walk.Walk(sourceRoot, destinationRoot);
    return walk.Failures();
}

bool MakeFolderPath(std::u16string_view folder) {
    const auto parentOf = [](std::u16string_view path) {
        return cFileName::CutDelimiter(cFileName::GetParentPathName(cFileName::CutDelimiter(path)));
    };
    std::vector<std::u16string> missing{std::u16string(folder)};
    for (std::u16string parent = parentOf(folder); !parent.empty() && !exists(parent);
         parent = parentOf(parent)) {
        if (parent == missing.back()) break;  // the root
        missing.push_back(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (!platform::makeDirectory(text::toBytes(*it))) return false;
    }
    return true;
}

int RunFolderBatch(const BatchVariant& variant, std::u16string_view programFolder,
                   const std::vector<std::u16string>& arguments, BatchUi& ui, cExecute& launcher) {
    const std::u16string folder = cFileName::AddDelimiter(programFolder);
    // Veilmark's settings file beside the programs gives the language.
    const AppContext context = StartUp({.texts = BatchTexts(),
                                        .settingsName = "Veilmark.ini",
                                        .programFolder = text::toBytes(folder)});
    ui.UseLanguage(context.japanese());

    // A Veilmark that cannot be started counts as a missing one.
    std::u16string veilmark;
    for (const char16_t* name : {u"Veilmark", u"VeilmarkPro"}) {
        if (platform::isExecutableFile(text::toBytes(folder + name))) {
            veilmark = name;
            break;
        }
    }
    if (veilmark.empty()) {
        ui.Message(ModuleMain::LoadText(101), BatchUi::Icon::Warning);
        return 1;
    }

    const std::u16string desktop = cFileName::GetSpecialFolder(0);
    std::u16string source =
        absolute(cFileName::CutQuotesToFN(ModuleMain::JoinArguments(arguments)));
    if (source.empty())
        source = absolute(ui.SelectFolder(ModuleMain::LoadText(102), desktop, kSourcePickerFlags));
    if (source.empty() || !exists(source)) return 1;

    std::u16string destination;
    for (;;) {
        destination =
            absolute(ui.SelectFolder(ModuleMain::LoadText(103), desktop, kDestinationPickerFlags));
        if (destination.empty()) return 1;
        if (ResolvedDestinationAccepted(source, destination)) break;
        ui.Message(ModuleMain::LoadText(104), BatchUi::Icon::Warning);
    }

    LaunchVeilmark launch(variant, veilmark, folder, launcher);
    const std::vector<std::u16string> failures =
        WalkTree(source, destination, LoadExtensionList(variant, folder), launch);
    ui.Message(ModuleMain::LoadText(105), BatchUi::Icon::Information);
    if (failures.empty()) return 0;
    ui.Message(failureText(failures), BatchUi::Icon::Warning);
    return 1;
}
