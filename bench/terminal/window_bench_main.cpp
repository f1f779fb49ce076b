// The entry point of the benchmarks that run real terminal windows: offscreen unless told
// otherwise, with a program folder of their own.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!getenv("KELMOR_HOME")) {
        char tmpl[] = "/tmp/kelmor-bench-XXXXXX";
        if (char* dir = mkdtemp(tmpl)) setenv("KELMOR_HOME", dir, 1);
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
