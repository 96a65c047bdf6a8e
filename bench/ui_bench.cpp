#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "form1.h"

namespace {

// One keystroke into the QUO3 box, from the key event until every field shows the new
// decode; the next iteration's Backspace, untimed, keeps the line from filling up.
void BM_TypeOneCharacter(benchmark::State& state) {
    quorix::Form1 form;
    form.show();
    QLineEdit* quo3 = form.findChild<QLineEdit*>(QStringLiteral("Text1(1)"));
    QTest::keyClicks(quo3, QStringLiteral("00595A80FF0000F"));
    for (auto _ : state) {
        QTest::keyClick(quo3, Qt::Key_F);
        state.PauseTiming();
        QTest::keyClick(quo3, Qt::Key_Backspace);
        state.ResumeTiming();
    }
    QTest::keyClick(quo3, Qt::Key_F);
    const auto* battery = form.findChild<QLineEdit*>(QStringLiteral("Text2(7)"));
    if (battery->text() != QStringLiteral("-397.606")) {
        state.SkipWithError("the last decode was not shown");
    }
}
BENCHMARK(BM_TypeOneCharacter)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char* argv[]) {
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
