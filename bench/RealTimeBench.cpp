// The real-time run of the main window: from a typed character in a 200 KB source text to the
// converted text shown. Reports per-keystroke time (Google Benchmark; see the median).
#include <benchmark/benchmark.h>

#include <QApplication>

#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>
#include <algorithm>
#include "common/AppContext.h"

#include "common/ModuleMain.h"
#include "common/SettingKeys.h"
#include "common/cIniControl.h"
#include "veilmark/agent/ClipboardAgent.h"
#include "veilmark/mainwindow/FrmMain.h"
#include "veilmark/riskcheck/FrmRiskCheck.h"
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
// The risk checker's scan and repair of a 20 MB page with 2,000 addresses, each five times,
// from Next to the page after: the time, and the longest the window went without handling its
// events (a freeze while the work runs).
void BM_RiskCheckScanAndRepair(benchmark::State& state) {
    QTemporaryDir dir;
    QByteArray page;
    const QByteArray filler = "<p>Some text of the page, with <b>tags</b> and words.</p>\n";
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 2000; ++i) {
            while (page.size() % 2048 + filler.size() < 2048)
                page += filler;
            const QByteArray a = "user" + QByteArray::number(i) + "@example.jp";
            page += "<a href=\"mailto:" + a + "\">" + a + "</a>\n";
            page.append(2048 - page.size() % 2048, ' ');
        }
    }
    QFile file(dir.filePath("page.htm"));
    if (!file.open(QIODevice::WriteOnly) || file.write(page) != page.size()) {
        state.SkipWithError("cannot write the page");
        return;
    }
    file.close();
    cIniControl settings(dir.filePath("Veilmark.ini").toStdU16String());
    qint64 longest = 0;
    for (auto _ : state) {
        FrmRiskCheck window(settings);
        window.show();
        window.SetFileName(file.fileName());
        auto* next = window.findChild<QPushButton*>("Cmd(1)");
        next->click();
        window.findChild<QLineEdit*>("TxtSavePath")->setText(dir.path());
        window.findChild<QLineEdit*>("TxtSaveName")->setText(QStringLiteral("out.htm"));
        QElapsedTimer gap;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout,
                         [&] { longest = std::max(longest, gap.restart()); });
        beat.start(0);
        // The scan, then the save, output and confirmation pages, then the repair.
        for (const int page : {RiskWizard::Results, RiskWizard::Finished}) {
            next->click();
            gap.start();
            while (window.Wizard().CurrentPage() != page)
                QApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (page == RiskWizard::Results) {
                next->click();
                next->click();
                next->click();
            }
        }
        beat.stop();
        window.hide();
    }
    state.counters["longest_ms_without_events"] = static_cast<double>(longest);
    state.SetLabel("20 MB page, 2,000 addresses");
}
BENCHMARK(BM_RiskCheckScanAndRepair)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    StartUp({.texts = VeilmarkTexts()});
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
