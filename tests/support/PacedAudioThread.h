#pragma once

// A host's audio thread in a test: plays blocks on a thread of its own, each at its time in real
// time, while the calling thread runs the message loop freely (its timers, an editor's drawing),
// never in step with the blocks. The calling thread may act at points of the play it chooses
// (a program change, a save); where the audio thread is by then is whatever it is. Progress is
// counted, never timed: a machine too loaded to keep the pace only plays late. A block that never
// ends is left to the test's limit, which reports every thread's stack.

#include "MessageDispatch.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class PacedAudioThread
{
public:
    // playBlock (n) plays block n on the audio thread; duringPlay (played) runs on the calling
    // thread between runs of the message loop, with the number of blocks played so far.
    static void play (int blocks, double blockSeconds, const std::function<void (int)>& playBlock,
                     const std::function<void (int)>& duringPlay = nullptr)
    {
        std::atomic<int> played { 0 };
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (std::chrono::duration<double> (blockSeconds));

        std::thread audio ([&]
                           {
                               auto due = std::chrono::steady_clock::now();
                               for (int block = 0; block < blocks; ++block)
                               {
                                   std::this_thread::sleep_until (due);
                                   playBlock (block);
                                   played.store (block + 1);
                                   // A thread far behind its time starts again from now, as a
                                   // host's device does after an overrun.
                                   due += period;
                                   if (std::chrono::steady_clock::now() - due > 50 * period)
                                       due = std::chrono::steady_clock::now();
                               }
                           });

        while (played.load() < blocks)
        {
            dispatch (5);
            if (duringPlay != nullptr)
                duringPlay (played.load());
        }

        audio.join();
        dispatch (20);
    }
};
