#pragma once

class VeilmarkCore;
class cIniControl;

// The main window's options as the settings file stores them and as the engine takes them; the
// window only shows them. Fields follow the window's controls.
struct MainOptions {
    bool noConvertHTMLTag = false;   // Check(0)
    bool convertINQuotes = false;    // Check(1), offered only while tags are kept
    bool insertBRTag = false;        // Check(2)
    bool convertTwoByteWord = true;  // Check(3)
    int encodeType = 2;              // Combo, 0 to 4; 5 and 6 only from the file
    int useHexCode = 0;              // CboCode, 0 to 3
    bool realTimeEncoding = false;   // Check(4)
    bool autoEncodingTag = true;     // the HTML menu's automatic conversion of a placed tag

    static constexpr int kEncodeTypes = 5;  // the types the list offers
    static constexpr int kHexCodes = 4;

    // The stored options as the main window reads them (common/SettingKeys.cpp).
    static MainOptions Load(const cIniControl& settings);
    // Every key written, in the settings table's order; false when any write failed.
    bool Save(const cIniControl& settings) const;
    // Sets what differs from the engine's defaults; a box counts whether offered or not.
    void ApplyTo(VeilmarkCore& core) const;

    // The quoted-text option is offered only while tags are kept.
    bool quotedOptionOffered() const { return noConvertHTMLTag; }
    // The script output types have a text for browsers without JavaScript.
    static bool isScriptType(int encodeType) { return encodeType >= 3; }
};
