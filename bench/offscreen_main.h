// The main of a benchmark of the window: an offscreen Qt application around Google Benchmark.
// before_app_goes drops what the benchmarks kept of the window while the application lives.
#pragma once

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>

#include <functional>

namespace vyrnak::bench {

inline int run_offscreen_benchmarks(int argc, char** argv,
                                    const std::function<void()>& before_app_goes = {}) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (before_app_goes) before_app_goes();
  return 0;
}

}  // namespace vyrnak::bench
