/*
 * Checks that LoadText follows the language switch. In English it takes the entry numbered 2000
 * higher, and without one it falls back to the Japanese entry. The Veilmark table must stay in
 * strictly ascending order and hold a required set of numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "common/ModuleMain.h"
#include "veilmark/start/VeilmarkTexts.h"

TEST(TextTable, LoadTextFollowsTheLanguage) {
    ModuleMain::UseTextTable(VeilmarkTexts());
    ModuleMain::SetJapanese(true);
    EXPECT_EQ(ModuleMain::LoadText(104), u"変換後の文字列はクリップボードにコピーされました。");
    EXPECT_EQ(ModuleMain::LoadText(2104),
              u"The character string after conversion was copied to a clipboard.");
    ModuleMain::SetJapanese(false);
    EXPECT_EQ(ModuleMain::LoadText(104),
              u"The character string after conversion was copied to a clipboard.");
    // No English text: the Japanese one stands in.
    EXPECT_EQ(ModuleMain::LoadText(354), u"既定の出力設定(&D)");
    EXPECT_EQ(ModuleMain::LoadText(90), u"エラーが発生しました");
    // A number with no entry in either language gives an empty string.
    EXPECT_EQ(ModuleMain::LoadText(9999), u"");
    // Restores Japanese so that later tests start from it.
    ModuleMain::SetJapanese(true);
}

TEST(TextTable, VeilmarkTableIsSortedAndComplete) {
    const auto table = VeilmarkTexts();
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end(),
                               [](const auto& a, const auto& b) { return a.number < b.number; }));
    // Combined with the sorted check, having no equal neighbours means every number appears only
    // once.
    EXPECT_EQ(std::adjacent_find(table.begin(), table.end(),
                                 [](const auto& a, const auto& b) { return a.number == b.number; }),
              table.end());
    const auto has = [&](int n) {
        return std::any_of(table.begin(), table.end(),
                           [n](const auto& t) { return t.number == n; });
    };
    for (int n :
         {70, 80, 81, 90, 100, 101, 102, 103, 104, 151, 195, 251, 306, 337, 354, 407, 611}) {
        EXPECT_TRUE(has(n)) << n;
    }
    // Shown in Japanese in both languages.
    for (int n : {125, 126, 128, 154, 202, 229, 230, 231, 354})
        EXPECT_FALSE(has(n + 2000)) << n;
}
