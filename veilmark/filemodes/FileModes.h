#pragma once

#include <string>
#include <string_view>

class cIniControl;

// How a file mode ended: ok, or one line saying what went wrong.
struct FileModeResult {
    bool ok = true;
    std::u16string error;
};

// /E: the page with every mail address coded, written to destination. A relative source
// counts from the current folder, a relative destination from the source's folder. A page
// without addresses is copied (nothing happens when both paths name one file).
FileModeResult ProtectMailFile(std::u16string_view source, std::u16string_view destination,
                               const cIniControl& settings);

// /FE: the whole page coded in the mixed form, written to destination; paths as above. An empty
// page is copied.
FileModeResult EncodePageFile(std::u16string_view source, std::u16string_view destination);
