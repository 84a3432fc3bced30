#pragma once

// One update check: fetches the maker's feed behind a progress window titled "Checking for
// updates ..." (progress bar, Cancel) and keeps the products it lists. Nothing is compared,
// downloaded or run; the Update page only shows what the feed says.
//
// The check runs as a PluginProgressWindow job, so the same code runs behind a modal window, is
// watched by a caller's Receiver (self-tests), or runs silently in capture and "--test" runs.
// The state machine moves 0 → 1 when the job starts, then to 2 when products arrived or back to
// 0 on any error or cancel; the observed engine's listeners hear stateChanged before and after
// the fetch, on the message thread: a job on the window's thread only counts its notices, which
// the message thread delivers with its next message and, at the latest, before launch returns.
// Each notice finds the engine at the moment it is delivered, as the manager lets its observers
// act on it (LoudnessInterfaceManager::actOnEngine): an editor that has not yet followed a
// binding made on another thread tells nobody, so an engine the host destroyed is never touched.
//
// One checker serves one click: construct it on the message thread, launch it, read the result
// once launch has returned (products are written by the job only).

#include "audiofile/StateMachine.h"
#include "engine/LoudnessInterfaceObserver.h"
#include "gui/PluginProgressWindow.h"
#include "update/LoudnessUpdateConfig.h"
#include "update/LoudnessUpdateFeed.h"
#include "update/LoudnessUpdateURLFetcher.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <vector>

enum UpdateCheckState
{
    UPDATE_CHECK_STATE_IDLE = 0, // also failed or cancelled
    UPDATE_CHECK_STATE_FETCHING = 1,
    UPDATE_CHECK_STATE_RECEIVED = 2
};

class LoudnessInterfaceManager;

class LoudnessUpdateChecker : public LoudnessInterfaceObserver,
                              public StateMachine<UpdateCheckState>,
                              private juce::AsyncUpdater
{
public:
    using Product = LoudnessUpdateFeed::Product;

    struct Options
    {
        LoudnessUpdateConfig config = LoudnessUpdateConfig::standard();
        LoudnessUpdateFetcher::Limits limits;
        // Null: the network (LoudnessUpdateURLFetcher). Not owned.
        LoudnessUpdateFetcher* fetcher = nullptr;
        // Null: a window, or nothing in a silent run. Not owned.
        const PluginProgressWindow::Receiver* receiver = nullptr;
    };

    static constexpr const char* windowTitle = "Checking for updates ...";
    static constexpr const char* failedRowName = "update check failed";

    // Registers with manager and takes over its current interfaces.
    explicit LoudnessUpdateChecker (LoudnessInterfaceManager& manager);
    LoudnessUpdateChecker (LoudnessInterfaceManager& manager, Options options);
    ~LoudnessUpdateChecker() override;

    // Runs the check to its end (message thread); the window, when there is one, has the
    // look-and-feel of key 1 of the observed look-and-feel manager.
    void launch();

    // The feed, fetched on the calling thread; stops when the progress window says so.
    LoudnessUpdateFeed fetchFeed();

    // What the last check received; read only after launch has returned.
    const std::vector<Product>& getProducts() const noexcept { return products; }

    // The rows the Update page shows after this check: the products of the feed or, after a
    // failed or cancelled check, the single row "update check failed", "-", the maker's web site.
    std::vector<Product> getRows() const;

    // The Update page's action: one check, launched, and its rows.
    static std::vector<Product> checkForUpdates (LoudnessInterfaceManager& manager);
    static std::vector<Product> checkForUpdates (LoudnessInterfaceManager& manager, Options options);

private:
    bool run();
    void notifyEngineListeners();
    void handleAsyncUpdate() override;

    LoudnessInterfaceManager* const manager;
    const Options options;
    LoudnessUpdateURLFetcher networkFetcher;
    LoudnessUpdateFetcher& fetcher;
    PluginProgressWindow progress;
    std::vector<Product> products;

    // The notices a job off the message thread left for it.
    std::atomic<int> pendingNotices { 0 };
};
