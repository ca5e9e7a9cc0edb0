/*
 * Moves the main window's options between the settings file and the conversion engine. Load reads
 * each key for the main window, Save writes them back in the same order, and ApplyTo hands them to
 * a VeilmarkCore before a run.
 */
#include "veilmark/mainwindow/MainOptions.h"

#include "common/SettingKeys.h"
#include "engine/VeilmarkCore.h"

MainOptions MainOptions::Load(const cIniControl& settings) {
    using namespace setting_keys;
    MainOptions o;
    o.noConvertHTMLTag = ReadOn(settings, kNoConvertHTMLTag, Reader::MainWindow);
    o.convertINQuotes = ReadOn(settings, kConvertINQuotes, Reader::MainWindow);
    o.insertBRTag = ReadOn(settings, kInsertBRTag, Reader::MainWindow);
    o.convertTwoByteWord = ReadOn(settings, kConvertTwoByteWord, Reader::MainWindow);
    o.encodeType = Read(settings, kEncodeType, Reader::MainWindow);
    o.useHexCode = Read(settings, kUseHexCode, Reader::MainWindow);
    o.realTimeEncoding = ReadOn(settings, kRealTimeEncoding, Reader::MainWindow);
    o.autoEncodingTag = ReadOn(settings, kAutoEncodingTag, Reader::MainWindow);
    return o;
}

bool MainOptions::Save(const cIniControl& settings) const {
    using namespace setting_keys;
    bool ok = true;
    // Write is called before ok is tested, so a failed key does not stop the later ones; ok can
    // only go from true to false.
    const auto write = [&](const Key& key, int value) { ok = Write(settings, key, value) && ok; };
    write(kNoConvertHTMLTag, noConvertHTMLTag);
    write(kConvertINQuotes, convertINQuotes);
    write(kInsertBRTag, insertBRTag);
    write(kConvertTwoByteWord, convertTwoByteWord);
    write(kEncodeType, encodeType);
    write(kUseHexCode, useHexCode);
    write(kRealTimeEncoding, realTimeEncoding);
    write(kAutoEncodingTag, autoEncodingTag);
    return ok;
}

void MainOptions::ApplyTo(VeilmarkCore& core) const {
    // The flags only move engine settings away from their defaults, so an option at its default
    // leaves the engine untouched. The two numbers are always set.
    if (noConvertHTMLTag) core.setNotConvertHTMLTag(true);
    if (convertINQuotes) core.setConvertINQuotes(true);
    if (insertBRTag) core.setInsertBRTag(true);
    if (!convertTwoByteWord) core.setConvertTwoByte(false);
    core.setEncodeType(encodeType);
    core.setUseHexCode(useHexCode);
}
