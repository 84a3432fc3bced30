#include "update/LoudnessUpdateChecker.h"

#include "engine/Loudness.h"
#include "engine/LoudnessInterfaceManager.h"
#include "gui/PluginLookAndFeel.h"
#include "gui/PluginLookAndFeelManager.h"

namespace
{
constexpr const char* initializingStatus = "initializing ...";
constexpr const char* fetchingStatus = "fetching update info ...";
} // namespace

LoudnessUpdateChecker::LoudnessUpdateChecker (LoudnessInterfaceManager& managerToObserve)
    : LoudnessUpdateChecker (managerToObserve, Options {})
{
}

LoudnessUpdateChecker::LoudnessUpdateChecker (LoudnessInterfaceManager& managerToObserve, Options optionsToUse)
    : LoudnessInterfaceObserver ("LoudnessUpdateChecker"),
      manager (&managerToObserve),
      options (std::move (optionsToUse)),
      fetcher (options.fetcher != nullptr ? *options.fetcher : networkFetcher),
      progress (windowTitle, options.receiver)
{
    manager->addObserver (this);
    progress.setStatusMessage (initializingStatus);
}

LoudnessUpdateChecker::~LoudnessUpdateChecker()
{
    // The job has ended with launch, so nothing runs any more; a manager that went first has
    // already forgotten this observer.
    cancelPendingUpdate();
    if (isAttachedTo (manager))
        manager->removeObserver (this);
}

void LoudnessUpdateChecker::launch()
{
    progress.setStatusMessage (fetchingStatus);

    if (auto* window = progress.getWindowComponent(); window != nullptr && lookAndFeelManager != nullptr)
    {
        auto& lookAndFeel = lookAndFeelManager->getLookAndFeel (1);
        lookAndFeelManager->applyLookAndFeel (window, &lookAndFeel, 1, lookAndFeel.getChangeCounter());
    }

    progress.setTask ([this] { return run(); });

    // What a job on the window's thread left: told before the caller reads the result.
    handleUpdateNowIfNeeded();
}

bool LoudnessUpdateChecker::run()
{
    setState (UPDATE_CHECK_STATE_FETCHING);
    notifyEngineListeners();

    products.clear();
    progress.setStatusMessage (fetchingStatus);

    auto feed = fetchFeed();
    const bool received = feed.error.isEmpty();

    if (received)
    {
        products = std::move (feed.products);
        setState (UPDATE_CHECK_STATE_RECEIVED);
    }
    else
    {
        setState (UPDATE_CHECK_STATE_IDLE);
    }

    notifyEngineListeners();
    return received;
}

LoudnessUpdateFeed LoudnessUpdateChecker::fetchFeed()
{
    const auto response = fetcher.fetch (options.config.feedAddress(), options.limits,
                                         [this] { return progress.threadShouldExit(); });

    if (response.error.isNotEmpty())
    {
        LoudnessUpdateFeed failed;
        failed.error = response.error;
        return failed;
    }

    return LoudnessUpdateFeed::parseFeed (response.body);
}

void LoudnessUpdateChecker::notifyEngineListeners()
{
    // The set and the binding it follows change on the message thread while the job runs (the
    // window's modal loop keeps dispatching): the engine is found there, when the notice goes.
    pendingNotices.fetch_add (1, std::memory_order_acq_rel);
    if (juce::MessageManager::existsAndIsCurrentThread())
        handleAsyncUpdate();
    else
        triggerAsyncUpdate();
}

void LoudnessUpdateChecker::handleAsyncUpdate()
{
    for (int notices = pendingNotices.exchange (0, std::memory_order_acq_rel); notices > 0; --notices)
        if (isAttachedTo (manager))
            actOnEngine ([] (Loudness& shown) { shown.notifyStateChanged(); });
}

std::vector<LoudnessUpdateChecker::Product> LoudnessUpdateChecker::getRows() const
{
    if (getState() != UPDATE_CHECK_STATE_RECEIVED)
        return { { failedRowName, "-", options.config.webSite } };

    return products;
}

std::vector<LoudnessUpdateChecker::Product> LoudnessUpdateChecker::checkForUpdates (LoudnessInterfaceManager& manager)
{
    return checkForUpdates (manager, Options {});
}

std::vector<LoudnessUpdateChecker::Product> LoudnessUpdateChecker::checkForUpdates (LoudnessInterfaceManager& manager,
                                                                                    Options options)
{
    LoudnessUpdateChecker checker (manager, std::move (options));
    checker.launch();
    return checker.getRows();
}
