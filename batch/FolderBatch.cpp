#include "batch/FolderBatch.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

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

// Whether the file a was last changed before b.
bool olderThan(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_mtim.tv_sec != sb.st_mtim.tv_sec ? sa.st_mtim.tv_sec < sb.st_mtim.tv_sec
                                                  : sa.st_mtim.tv_nsec < sb.st_mtim.tv_nsec;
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

class FolderWalk {
  public:
    FolderWalk(std::u16string_view sourceRoot, std::u16string_view destinationRoot,
               const std::vector<std::u16string>& extensions, TreeWalkEvents& events,
               bool updateCopies)
        : sourceRoot_(sourceRoot),
          destinationRoot_(destinationRoot),
          extensions_(extensions),
          events_(events),
          updateCopies_(updateCopies) {}

    void ConvertFolder(const std::u16string& sourceFolder) {
        const std::u16string rootPrefix = cFileName::AddDelimiter(sourceRoot_);
        const std::u16string relative = sourceFolder.size() >= rootPrefix.size()
                                            ? sourceFolder.substr(rootPrefix.size())
                                            : std::u16string();
        const std::u16string destinationFolder =
            cFileName::AddDelimiter(destinationRoot_) + relative;
        // A folder that cannot be made is a failure of its own, also when nothing goes into it.
        if (!platform::isDirectory(text::toBytes(destinationFolder)) &&
            !MakeFolderPath(destinationFolder))
            fail(destinationFolder, errno);

        errno = 0;
        const auto entries = platform::listFolder(text::toBytes(sourceFolder));
        if (!entries) {
            fail(sourceFolder, errno);
            return;
        }
        for (const platform::FolderEntry& entry : *entries) {
            const std::u16string name = text::fromBytes(entry.name);
            const std::u16string source = cFileName::AddDelimiter(sourceFolder) + name;
            if (entry.kind == platform::FolderEntry::Kind::Folder) {
                ConvertFolder(source);
            } else if (entry.kind == platform::FolderEntry::Kind::File) {
                convertFile(source, cFileName::AddDelimiter(destinationFolder) + name);
            }
            // A link to a folder is not followed: it could lead round in a circle.
        }
    }

    // Files that could not be read, converted or written, in the order met.
    const std::vector<std::u16string>& Failures() const { return failures_; }

  private:
    void fail(const std::u16string& path, int error) {
        failures_.push_back(path);
        events_.Failed(path,
                       error ? text::fromBytes(platform::FileResult::failed(error).reason()) : u"");
    }

    void convertFile(const std::u16string& source, const std::u16string& destination) {
        const std::u16string extension = lower(cFileName::GetExtension(source));
        bool listed = false;
        bool failed = false;
        for (const std::u16string& e : extensions_) {
            if (e != extension) continue;
            listed = true;
            failed = !events_.Convert(source, destination) || failed;
        }
        if (failed) failures_.push_back(source);
        if (listed) return;
        // A file already at the destination is left as it is, as designed; no failure. Asked to
        // update, a copy older than its source is replaced.
        const std::string from = text::toBytes(source), to = text::toBytes(destination);
        platform::FileResult copied = platform::copyFile(from, to, false);
        if (!copied && copied.error() == EEXIST && updateCopies_ && olderThan(to, from))
            copied = platform::copyFile(from, to, true);
        if (copied) {
            events_.Copied(source);
        } else if (copied.error() == EEXIST) {
            events_.Kept(source);
        } else {
            failures_.push_back(source);
            events_.Failed(source, text::fromBytes(copied.reason()));
        }
    }

    const std::u16string sourceRoot_;
    const std::u16string destinationRoot_;
    const std::vector<std::u16string>& extensions_;
    TreeWalkEvents& events_;
    const bool updateCopies_;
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

    bool Convert(const std::u16string& source, const std::u16string& destination) override {
        const bool started = launcher_.ShellX(
            programFolder_ + veilmark_, {std::u16string(variant_.switchText), source, destination},
            true, programFolder_);
        return started && launcher_.LastExitCode().value_or(1) == 0;
    }

  private:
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

bool ResolvedDestinationAccepted(std::u16string_view source, std::u16string_view destination) {
    return DestinationAccepted(resolved(source), resolved(destination));
}

std::vector<std::u16string> WalkTree(std::u16string_view sourceRoot,
                                     std::u16string_view destinationRoot,
                                     const std::vector<std::u16string>& extensions,
                                     TreeWalkEvents& events, bool updateCopies) {
    FolderWalk walk(sourceRoot, destinationRoot, extensions, events, updateCopies);
    walk.ConvertFolder(std::u16string(sourceRoot));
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
