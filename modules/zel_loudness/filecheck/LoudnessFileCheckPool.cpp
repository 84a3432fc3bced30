#include "filecheck/LoudnessFileCheckPool.h"

#include "dsp/LoudnessMeterSet.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

std::vector<LoudnessFileCheck::Result> LoudnessFileCheckPool::measureAll (const juce::Array<juce::File>& files,
                                                                          int workers,
                                                                          const LoudnessFileCheck::ProgressCallback& progress)
{
    const auto count = static_cast<std::size_t> (std::max (0, files.size()));
    std::vector<LoudnessFileCheck::Result> results (count);
    const auto threads = static_cast<std::size_t> (std::clamp (workers, 1, std::max (1, files.size())));

    // Every worker keeps one meter set for all its files; files of one format then reuse it.
    if (threads <= 1)
    {
        LoudnessMeterSet meters;

        for (std::size_t i = 0; i < count; ++i)
            results[i] = LoudnessFileCheck::measure (files.getReference (static_cast<int> (i)), meters, progress);

        return results;
    }

    // Each file is taken by the first worker that asks for it; a failure stops nobody else, so
    // that the earliest failing file in the list is known once all have stopped.
    std::atomic<std::size_t> next { 0 };
    std::vector<std::exception_ptr> failures (count);

    const auto work = [&]
    {
        LoudnessMeterSet meters;

        for (auto i = next.fetch_add (1); i < count; i = next.fetch_add (1))
        {
            try
            {
                results[i] = LoudnessFileCheck::measure (files.getReference (static_cast<int> (i)), meters, progress);
            }
            catch (...)
            {
                failures[i] = std::current_exception();
            }
        }
    };

    std::vector<std::thread> pool;
    pool.reserve (threads - 1);

    try
    {
        for (std::size_t t = 1; t < threads; ++t)
            pool.emplace_back (work);
    }
    catch (const std::system_error&)
    {
        // Fewer threads than asked for: the ones started and this one share the files.
    }

    work();

    for (auto& thread : pool)
        thread.join();

    for (const auto& failure : failures)
        if (failure != nullptr)
            std::rethrow_exception (failure);

    return results;
}
