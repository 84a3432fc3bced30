#pragma once

#include "PluginTests/PluginTests.h"

#include <exception>
#include <functional>

// Runs work on the message thread and hands back what it threw, so that an expectation failing
// there ends the case on its own thread.
inline void onMessageThread (const std::function<void()>& work)
{
    std::exception_ptr thrown;
    PluginTests::runOnMessageThread ([&]
                                     {
                                         try
                                         {
                                             work();
                                         }
                                         catch (...)
                                         {
                                             thrown = std::current_exception();
                                         }
                                     });

    if (thrown)
        std::rethrow_exception (thrown);
}
