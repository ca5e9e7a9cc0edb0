// The real-time run of the main window: from a typed character in a 200 KB source text to the
// converted text shown. Reports per-keystroke time (Google Benchmark; see the median).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextCursor>
#include "common/AppContext.h"

#include "common/ModuleMain.h"
#include "common/SettingKeys.h"
#include "common/cIniControl.h"
#include "veilmark/agent/ClipboardAgent.h"
#include "veilmark/mainwindow/FrmMain.h"
#include "veilmark/start/VeilmarkTexts.h"

namespace {

QString sourceText() {
    const QString line = QString::fromUtf8(
        "Please write to someone@example.jp for details. お問い合わせはこちらへ。 <b>Tom & "
        "Jerry</b>\n");
    QString text;
    while (text.size() * 2 < 200 * 1024)
        text += line;
    return text;
}

void BM_RealTimeKeystroke(benchmark::State& state) {
    QTemporaryDir dir;
    cIniControl settings(dir.filePath("Veilmark.ini").toStdU16String());
    setting_keys::Write(settings, setting_keys::kRealTimeEncoding, 1);
    setting_keys::Write(settings, setting_keys::kEncodeType, static_cast<int>(state.range(0)));
    FrmMain window(settings);
    window.show();
    auto* source = window.findChild<QPlainTextEdit*>("Text1");
    source->setPlainText(sourceText());
    QApplication::processEvents();
    for (auto _ : state) {
        QTextCursor cursor(source->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral("x"));  // one typed character: a real-time run
        QApplication::processEvents();           // the converted box repaints
    }
    state.SetLabel("200 KB source, output type " + std::to_string(state.range(0)));
}
BENCHMARK(BM_RealTimeKeystroke)
    ->Arg(0)
    ->Arg(2)
    ->Arg(3)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The agent's conversion of a large clipboard text (10 MB of UTF-16), with its settings.
void BM_AgentConvert(benchmark::State& state) {
    QTemporaryDir dir;
    cIniControl settings(dir.filePath("Veilmark.ini").toStdU16String());
    const std::u16string text = sourceText().repeated(50).toStdU16String();
    for (auto _ : state)
        benchmark::DoNotOptimize(ClipboardAgent::Convert(settings, text));
    state.SetLabel("10 MB clipboard text, the agent's default output");
}
BENCHMARK(BM_AgentConvert)->Unit(benchmark::kMillisecond)->Iterations(3);

// The agent's look for an address in a large clipboard text that holds none (the whole text).
void BM_AgentFindsNoAddress(benchmark::State& state) {
    const std::u16string text =
        QStringLiteral("Please write to us for details. Tom & Jerry <b>x</b>\n")
            .repeated(200'000)
            .toStdU16String();
    cSearchMA finder;
    for (auto _ : state) {
        std::u16string found;
        finder.SearchMailAddress(text, found);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_AgentFindsNoAddress)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    StartUp({.texts = VeilmarkTexts()});
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
