#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/ModuleMain.h"

class cExecute;

// What tells Foldwrap and Mailshade apart.
struct BatchVariant {
    std::u16string_view switchText;  // given to Veilmark before the two paths
    std::u16string_view title;       // of every message box
    std::u16string_view listFile;    // the extension list beside the program
};

extern const BatchVariant kFoldwrap;
extern const BatchVariant kMailshade;

// The numbered texts of the batch converters (101 to 106, English under n + 2000).
std::span<const ModuleMain::NumberedText> BatchTexts();

// The folder pickers and message boxes a batch run shows.
class BatchUi {
  public:
    enum class Icon { None, Warning, Information };
    virtual ~BatchUi() = default;
    // The chosen folder, or "" when the user cancels.
    virtual std::u16string SelectFolder(std::u16string_view title, std::u16string_view startFolder,
                                        int32_t flags) = 0;
    virtual void Message(std::u16string_view text, Icon icon) = 0;
    // Called once the start-up knows the display language.
    virtual void UseLanguage(bool /*japanese*/) {}
};

// Lower-case extensions from the list file's text: items split at line breaks and commas,
// quoted items kept whole, empty ones skipped; "htm", "html", "shtml" when none is left.
std::vector<std::u16string> ParseExtensionList(std::u16string_view text);

// The variant's list file beside the programs, parsed as above (missing: the three defaults).
std::vector<std::u16string> LoadExtensionList(const BatchVariant& variant,
                                              std::u16string_view programFolder);

// The destination may neither be the source nor start with the source's characters.
bool DestinationAccepted(std::u16string_view source, std::u16string_view destination);
// One path inside the other or both the same, by whole folder names ("names" and "names-out"
// do not overlap), on the paths as the file system sees them: links followed, "." and ".."
// gone; a path that does not exist yet counts from its nearest existing parent.
bool PathsOverlap(std::u16string_view a, std::u16string_view b);
// The rule above on the paths as the file system sees them, and no overlap either way: a
// destination that holds the source would take copies into the source.
bool ResolvedDestinationAccepted(std::u16string_view source, std::u16string_view destination);

// Creates the folder and every missing parent; gives up at the first one that cannot be made.
bool MakeFolderPath(std::u16string_view folder);

// A listed file as the walk hands it on.
struct WalkedPage {
    std::u16string source;       // full paths, as the user knows them
    std::u16string destination;  // (and as messages name them)
    // Paths to open them by: the full paths, or where those are longer than the system takes,
    // paths through folders the walk holds open, valid while reach lives.
    std::u16string sourcePath;
    std::u16string destinationPath;
    std::shared_ptr<const void> reach;
};

// What the tree walk does with the files it meets.
class TreeWalkEvents {
  public:
    virtual ~TreeWalkEvents() = default;
    // A file whose extension is listed, once for each list entry that matches; false when it
    // failed.
    virtual bool Convert(const WalkedPage& page) = 0;
    // Any other file, copied.
    virtual void Copied(const std::u16string& /*source*/) {}
    // Any other file left uncopied, as a file of its name stands at the destination already.
    virtual void Kept(const std::u16string& /*source*/) {}
    // An entry that is neither a file nor a folder to walk: a link to a folder, a link that
    // leads nowhere or round in a circle, a named pipe, a socket or a device.
    virtual void Skipped(const std::u16string& /*path*/, const std::u16string& /*what*/) {}
    // A file or folder that could not be listed, made, copied or removed, with the system's
    // reason ("" where the system gives none): the source where it could not be read, else the
    // destination.
    virtual void Failed(const std::u16string& /*path*/, const std::u16string& /*reason*/) {}
    // An entry of the destination that had no source, removed (see WalkRules::removeStrays).
    virtual void Removed(const std::u16string& /*destination*/) {}
};

// How the walk treats what the destination holds already. The default is the batch converters':
// an existing file is left as it is, and nothing is removed.
struct WalkRules {
    // A copy whose size or modification time differs from its source's is made again (copies
    // keep their source's time).
    bool replaceDiffering = false;
    // Entries of a destination folder that the source folder does not have are removed, folders
    // with all they hold (never through a link, never on another file system); what a write
    // left (temporary files, kept old content) stays.
    bool removeStrays = false;
    // Paths beneath the destination's root that the run writes itself ("/" between folders):
    // never removed, and a source file of that path is skipped.
    std::vector<std::string> own{};
};

// The walk of the batch converters, depth first from sourceRoot: every folder rebuilt under
// destinationRoot (empty ones too), listed files handed to events, every other file copied
// without replacing one that exists (unless rules say otherwise). A link to a folder is not
// followed (it could lead round in a circle). What a cut-short write left in the source
// (platform::isTemporaryName, isKeptOldContent) is skipped. In the destination nothing leads out: a
// link at a folder's name is a failure and nothing goes beyond it; a link at a file's name is
// removed, the file taking its place; a FIFO, a socket or a device there is a failure, never
// opened. Folders are walked open, relative to their parents, so no depth is too deep. Two names
// that a destination folder which ignores case would hold as one file are not both written: the
// second is a failure naming both. Each folder's names are taken in byte order. Gives the paths
// that failed, in the order met (a failed Convert included). A destination folder that cannot be
// made is one failure: nothing beneath it is walked. An empty destinationRoot only lists: listed
// files go to Convert (their destination empty), nothing is made or copied.
std::vector<std::u16string> WalkTree(std::u16string_view sourceRoot,
                                     std::u16string_view destinationRoot,
                                     const std::vector<std::u16string>& extensions,
                                     TreeWalkEvents& events, const WalkRules& rules = {});

// One run of a batch converter: start-up (code page, texts, language), the walk and the closing
// message, followed by a warning naming the files that failed. arguments are the program's
// command line. The exit code: 0 for a clean run, 1 when nothing was done (no Veilmark, a
// cancel, a missing source) or any file failed.
int RunFolderBatch(const BatchVariant& variant, std::u16string_view programFolder,
                   const std::vector<std::u16string>& arguments, BatchUi& ui, cExecute& launcher);
