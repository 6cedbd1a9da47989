#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

/*  vantil_bench's entry. A run without a filter of its own leaves out the full ELASTIC grid (162
    cases, minutes of CPU): run that with --benchmark_filter=ElasticGrid. */
int main (int argc, char** argv)
{
    std::vector<char*> arguments (argv, argv + argc);
    auto filtered = false;

    for (const auto* argument : arguments)
        filtered = filtered || std::strncmp (argument, "--benchmark_filter", 18) == 0;

    static char withoutTheGrid[] = "--benchmark_filter=-ElasticGrid";

    if (! filtered)
        arguments.push_back (withoutTheGrid);

    auto count = (int) arguments.size();
    benchmark::Initialize (&count, arguments.data());

    if (benchmark::ReportUnrecognizedArguments (count, arguments.data()))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
