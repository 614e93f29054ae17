// Start-up of the main window to a filled description list, on generated tables. This one
// builds the real window (offscreen), so unlike the engine benchmarks it links the widgets.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Generate.h"
#include "app/Ruvar1.h"
#include "platform/data/Table.h"
#include "platform/ui/Application.h"

namespace {

void BM_StartUpToFilledList(benchmark::State& state) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const std::string cached = bench::cachedTable(n);
    const std::string dir =
        std::filesystem::temp_directory_path().string() + "/ruva-bench-start-" + std::to_string(n);
    std::filesystem::remove_all(dir);
    bench::copyTable(cached, dir);
    data::setStartupDirectory(dir);
    int items = 0;
    for (auto _ : state) {
        auto form = std::make_unique<TRuvaForm>();
        form->settingsPath = QString::fromStdString(dir + "/ruva.ini");
        form->exitProgram = [](int) {};
        ui::Application::guard([&] { form->FormCreate(); });
        items = form->DescriptionList->count();
        state.PauseTiming();  // tearing the window down is not part of starting up
        form.reset();
        state.ResumeTiming();
    }
    if (items != static_cast<int>(n))
        state.SkipWithError("the list does not hold every entry");
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["maxrss_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
    std::filesystem::remove_all(dir);
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10000)->Arg(100000);
    if (std::getenv("RUVA_BENCH_1M"))
        b->Arg(1000000);
    b->Unit(benchmark::kMillisecond)->Iterations(3);
}

BENCHMARK(BM_StartUpToFilledList)->Apply(sizes);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::Application::setTitle(QStringLiteral("Ruva 3.0"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
