/*
 * Drives update checks from the feed text up to the rows, states and notifications they produce,
 * with scripted fetchers in place of the network. ObservedEngine supplies an engine behind a
 * manager and builds the options. A check given a receiver reports its progress there and takes
 * its stop request from it, while one given a null receiver puts up its own modal window, unless
 * the process was started with "--test". The window tests post their inspection or click to the
 * message thread from inside the fetch, because the window is up just while the fetch holds the
 * check. Values noted on other threads are compared after the check has returned.
 */
#include "update/LoudnessUpdateChecker.h"

#include "engine/Loudness.h"
#include "engine/LoudnessInterfaceManager.h"
#include "gui/PluginLookAndFeelManager.h"

#include "util/PluginHostKind.h"

#include "ChildTestRun.h"
#include "ScriptedStream.h"
#include "MessageDispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using Fetcher = LoudnessUpdateFetcher;
using Product = LoudnessUpdateChecker::Product;
using Transition = std::pair<int, int>;

// Comes back as the download of the failure row, so a user whose check failed still gets a place
// to go.
constexpr const char* webSite = "https://www.zelsoftware.example";
// The trailing slash matters: the table test expects "update/latest.json" to follow it directly.
constexpr const char* endpoint = "https://updates.zelsoftware.example/";

// Answers each fetch with a scripted function and notes what it was asked.
class ScriptedFetcher : public Fetcher
{
public:
    using Script = std::function<Response (const Limits&, const ShouldExit&)>;

    explicit ScriptedFetcher (Script scriptToRun) : script (std::move (scriptToRun)) {}

    // Runs on whichever thread the check fetches from, and the two lists have no lock. Read them
    // after the check has returned, as the tests do.
    Response fetch (const juce::String& address, const Limits& limits, const ShouldExit& shouldExit) override
    {
        addresses.add (address);
        connectionTimeOuts.push_back (limits.connectionTimeOutMs);
        return script (limits, shouldExit);
    }

    Script script;
    juce::StringArray addresses;
    std::vector<int> connectionTimeOuts;
};

ScriptedFetcher::Script answerBody (std::string body)
{
    // The body is captured by value, so the script stays valid after the argument is gone and
    // gives the same answer at each call. An empty second member means no error.
    return [body] (const Fetcher::Limits&, const Fetcher::ShouldExit&) { return Fetcher::Response { juce::String::fromUTF8 (body.c_str()), {} }; };
}

class StateRecorder : public StateMachine<UpdateCheckState>::StateMachineListener
{
public:
    void stateMachineChanged (UpdateCheckState oldState, UpdateCheckState newState) override
    {
        // The lock lets one thread append while another copies the list through get(). The states
        // are stored as plain ints, so expectations can be written as pairs such as { 0, 1 }.
        const std::lock_guard<std::mutex> lock (mutex);
        transitions.emplace_back (oldState, newState);
    }

    std::vector<Transition> get()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return transitions;
    }

private:
    std::mutex mutex;
    std::vector<Transition> transitions;
};

class StateChangeCounter : public LoudnessListener
{
public:
    void stateChanged() override { ++count; }
    std::atomic<int> count { 0 };
};

// A receiver standing in for the window: records statuses, asks to stop once told to.
struct StandInWindow
{
    StandInWindow()
    {
        // The callbacks capture this, so the receiver works just as long as this object stays
        // where it is. The atomic member already rules out copying and moving it.
        receiver.threadShouldExit = [this] { return stopAsked.load(); };
        receiver.setProgress = [] (double) {};
        // Appends without a lock, so read statuses after the check has ended.
        receiver.setStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
    }

    PluginProgressWindow::Receiver receiver;
    std::atomic<bool> stopAsked { false };
    juce::StringArray statuses;
};

// An engine behind an interface manager, as an editor page observes one.
struct ObservedEngine
{
    ObservedEngine()
    {
        // The manager gets plain pointers into the engine. The engine is declared before the
        // manager and is therefore destroyed after it.
        LoudnessInterfaceManager::Pointers pointers;
        pointers.engine = &engine;
        pointers.lookAndFeelManager = &engine.getLookAndFeelManager();
        manager = std::make_unique<LoudnessInterfaceManager> (pointers);
        engine.addListener (&listeners);
    }

    // Runs before the members are destroyed. The listener is declared last and goes first, so
    // without this the engine would be torn down while still holding a pointer to a dead listener.
    ~ObservedEngine() { engine.removeListener (&listeners); }

    // The options keep the addresses of the fetcher and the receiver, so both must outlive the
    // check. A null receiver selects the check's own window, or a silent check in a "--test" run.
    LoudnessUpdateChecker::Options options (Fetcher& fetcher, const PluginProgressWindow::Receiver* receiver)
    {
        LoudnessUpdateChecker::Options o;
        o.config = { endpoint, webSite };
        o.fetcher = &fetcher;
        o.receiver = receiver;
        return o;
    }

    Loudness engine;
    std::unique_ptr<LoudnessInterfaceManager> manager;
    StateChangeCounter listeners;
};

std::vector<std::string> rowTexts (const std::vector<Product>& rows)
{
    std::vector<std::string> texts;
    for (const auto& row : rows)
        texts.push_back ((row.name + " | " + row.version + " | " + row.download).toStdString());
    return texts;
}

const std::string failedRow = std::string ("update check failed | - | ") + webSite;

std::string feedOf (const std::string& entries)
{
    // The entries are pasted in as they are, so callers supply the commas between them. An empty
    // string gives {"projects":[]}.
    return R"({"projects":[)" + entries + "]}";
}

const std::string vantorin = R"({"name":"Vantorin","version":"6.2.0","download":"https://www.zelsoftware.example/vantorin/"})";
const std::string vantorinRow = "Vantorin | 6.2.0 | https://www.zelsoftware.example/vantorin/";

} // namespace

// Separates two kinds of bad feed. A malformed entry is dropped alone and the check still counts
// as received, even if no row is left; a feed that is not an object with projects, or that could
// not be fetched, gives the single failure row.
TEST (LoudnessUpdateChecker, ResponsesBecomeRowsAndStates)
{
    // Both paths enter state 1 first. Success ends in 2, whereas failure returns to 0, the idle
    // state a new checker starts in.
    const std::vector<Transition> received { { 0, 1 }, { 1, 2 } }, failed { { 0, 1 }, { 1, 0 } };

    // Two mebibytes, delivered chunk by chunk through the same reading as the network's.
    size_t bigBodyDelivered = 0;
    // Passes on the limits it was handed by the checker, so the cap being tested is the one a real
    // check uses. The count is captured by reference because it is looked at after the loop.
    const ScriptedFetcher::Script bigBody = [&] (const Fetcher::Limits& limits, const Fetcher::ShouldExit& shouldExit)
    {
        ScriptedStream stream (feedOf (vantorin) + std::string (4096, ' '), 2 * 1024 * 1024);
        auto response = Fetcher::readBody (stream, limits, shouldExit, Clock::now());
        bigBodyDelivered = stream.delivered;
        return response;
    };

    // The scripts refer to locals of this test, so the table must not outlive them. The text in
    // "what" names the failing case in the trace.
    const struct
    {
        const char* what;
        ScriptedFetcher::Script script;
        std::vector<std::string> rows;
        std::vector<Transition> transitions;
    } cases[] = {
        { "valid entry plus one without \"download\"",
          answerBody (feedOf (vantorin + R"(,{"name":"Other","version":"1.0"})")), { vantorinRow }, received },
        { "\"version\" as a number",
          answerBody (feedOf (R"({"name":"Other","version":1,"download":"https://x.example/"},)" + vantorin)),
          { vantorinRow }, received },
        { "http download",
          answerBody (feedOf (vantorin + R"(,{"name":"Other","version":"1.0","download":"http://x.example/"})")),
          { vantorinRow }, received },
        { "only malformed entries", answerBody (feedOf (R"({"name":"Other","version":"1.0","download":"file:///x"})")),
          {}, received },
        { "not json", answerBody ("not json"), { failedRow }, failed },
        { "{}", answerBody ("{}"), { failedRow }, failed },
        { "top-level array", answerBody ("[" + vantorin + "]"), { failedRow }, failed },
        { "fetch error",
          [] (const Fetcher::Limits&, const Fetcher::ShouldExit&) { return Fetcher::Response { {}, Fetcher::connectFailedText }; },
          { failedRow }, failed },
        { "2 MiB body", bigBody, { failedRow }, failed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // New objects for each case, so the listener count, statuses and addresses start empty and
        // the exact comparisons below hold.
        ObservedEngine observed;
        StandInWindow window;
        ScriptedFetcher fetcher (c.script);
        StateRecorder states;

        // Declared after everything it refers to, so it is destroyed first and can still reach its
        // manager, fetcher and receiver while it goes.
        LoudnessUpdateChecker checker (*observed.manager, observed.options (fetcher, &window.receiver));
        EXPECT_EQ (checker.getState(), UPDATE_CHECK_STATE_IDLE);
        EXPECT_TRUE (observed.manager->getNumObservers() == 1 && checker.isAttachedTo (observed.manager.get()));
        EXPECT_EQ (juce::String (checker.getName()), "LoudnessUpdateChecker");
        checker.addStateListener (&states);

        checker.launch();

        EXPECT_EQ (rowTexts (checker.getRows()), c.rows);
        EXPECT_EQ (states.get(), c.transitions);
        // One notification per transition: 0 to 1 to 2 on success and 0 to 1 to 0 on failure both
        // make two.
        EXPECT_EQ (observed.listeners.count.load(), 2);
        // The same three messages are expected on success and failure; a failed check adds no
        // status of its own.
        EXPECT_EQ (window.statuses, juce::StringArray ("initializing ...", "fetching update info ...", "fetching update info ..."));
        // A list with one entry also proves that there was one fetch, so a failure is not followed
        // by a second attempt.
        EXPECT_EQ (fetcher.addresses, juce::StringArray ("https://updates.zelsoftware.example/update/latest.json"));
        EXPECT_EQ (fetcher.connectionTimeOuts, std::vector<int> { 3000 });
        checker.removeStateListener (&states);
    }

    // The cap is 1,048,576 bytes. The one byte beyond it is what tells a body that is too long
    // from one that fits exactly, so 1,048,577 are delivered out of the 2,097,152 on offer.
    EXPECT_EQ (bigBodyDelivered, 1024u * 1024u + 1u) << "no read past the cap";
}

TEST (LoudnessUpdateChecker, ObserverLeavesItsManagerAndFollowsItsEngine)
{
    // The checker must ask its manager for the engine when it launches. One that remembered the
    // engine from its construction would notify first instead of second.
    ObservedEngine first, second;
    StandInWindow window;
    ScriptedFetcher fetcher (answerBody (feedOf (vantorin)));

    {
        LoudnessUpdateChecker checker (*first.manager, first.options (fetcher, &window.receiver));
        // The page's manager switches engines before the check runs.
        first.manager->setInterfaces (second.manager->getInterfaces());
        checker.launch();
        EXPECT_EQ (first.listeners.count.load(), 0);
        EXPECT_EQ (second.listeners.count.load(), 2);
    }

    // The checker's scope has closed, so this shows that its destructor took it off the manager's
    // list. A leftover entry would point to a destroyed observer.
    EXPECT_EQ (first.manager->getNumObservers(), 0u);

    // A checker of a set without an engine tells nobody and still checks.
    LoudnessInterfaceManager empty;
    // The options carry the config, fetcher and receiver but no engine, so borrowing them from
    // first does not bring its engine into this check.
    LoudnessUpdateChecker checker (empty, first.options (fetcher, &window.receiver));
    checker.launch();
    EXPECT_EQ (rowTexts (checker.getRows()), std::vector<std::string> { vantorinRow });
}

// A fetcher that holds the check until it is asked to exit, polling as the real one does
// between chunks, and notes when it saw the ask and whether it got to return on its own.
struct HoldingFetcher : Fetcher
{
    // Has no time limit of its own and ignores the one it is given, so a check that never passes
    // on the request to stop would hang here.
    Response fetch (const juce::String&, const Limits&, const ShouldExit& shouldExit) override
    {
        started = true;
        if (onStart)
            onStart();
        while (! shouldExit())
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        // Reached just when the loop ends normally. If the thread were killed while polling, the
        // flag would stay false, which is how the tests notice it.
        returnedOnItsOwn = true;
        return { {}, cancelledText };
    }

    // Called on the fetching thread, once started is set. Set it before the check begins.
    std::function<void()> onStart;
    std::atomic<bool> started { false }, returnedOnItsOwn { false };
};

TEST (LoudnessUpdateCheckerCancelAlone, CancelledCheckEndsSoonWithTheFailureRow)
{
    ObservedEngine observed;
    StandInWindow window;
    HoldingFetcher fetcher;
    Clock::time_point asked;

    // Waits for the fetch to start, so the request lands in the middle of it and not before. The
    // time is written before stopAsked is set, so it can't be later than the moment the check sees
    // the request.
    std::thread canceller ([&]
                           {
                               while (! fetcher.started)
                                   std::this_thread::sleep_for (std::chrono::milliseconds (1));
                               std::this_thread::sleep_for (std::chrono::milliseconds (100));
                               asked = Clock::now();
                               window.stopAsked = true;
                           });

    const auto rows = LoudnessUpdateChecker::checkForUpdates (*observed.manager, observed.options (fetcher, &window.receiver));
    // Taken before the join, so the time the canceller needs to finish is not counted against the
    // check.
    const auto ended = Clock::now();
    // Must come before asked is read, since that variable is a plain one written by the other
    // thread.
    canceller.join();

    EXPECT_TRUE (fetcher.returnedOnItsOwn);
    // Far above what a loaded machine takes to see the ask, and below the window's 10 s limit
    // for a thread that does not end.
    EXPECT_LT (ended - asked, std::chrono::seconds (5));
    EXPECT_EQ (rowTexts (rows), std::vector<std::string> { failedRow });
    // A cancelled check notifies as often as one that failed or succeeded, so listeners also hear
    // of its end.
    EXPECT_EQ (observed.listeners.count.load(), 2);
}

TEST (LoudnessUpdateCheckerCancelAlone, CancelButtonEndsTheWindowSoonWithoutKillingTheThread)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    ObservedEngine observed;
    HoldingFetcher fetcher;
    std::atomic<bool> clicked { false };
    Clock::time_point clickedAt;

    // Clicks Cancel from the message thread while the job waits in the fetch.
    fetcher.onStart = [&]
    {
        // The fetch runs on the job's thread, and components may be touched from the message
        // thread alone, so the click is posted. The references stay valid because the check below
        // does not return while the fetch is still holding it.
        juce::MessageManager::callAsync ([&]
                                         {
                                             // Index 0 is the frontmost modal component. The cast
                                             // gives null both when nothing is modal and when it
                                             // is something other than an alert window.
                                             auto* window = dynamic_cast<juce::AlertWindow*> (
                                                 juce::ModalComponentManager::getInstance()->getModalComponent (0));
                                             if (window == nullptr)
                                                 return;
                                             clickedAt = Clock::now();
                                             window->triggerButtonClick ("Cancel");
                                             clicked = true;
                                         });
    };

    const auto rows = LoudnessUpdateChecker::checkForUpdates (*observed.manager, observed.options (fetcher, nullptr));
    const auto ended = Clock::now();

    // Stops the test here if no window was found, since clickedAt would then hold no click time
    // and the bound below would mean nothing.
    ASSERT_TRUE (clicked);
    EXPECT_TRUE (fetcher.returnedOnItsOwn) << "the job's thread was stopped from outside";
    EXPECT_LT (ended - clickedAt, std::chrono::seconds (5));
    EXPECT_EQ (rowTexts (rows), std::vector<std::string> { failedRow });
    EXPECT_EQ (observed.listeners.count.load(), 2);
}

TEST (LoudnessUpdateCheckerOnScreen, ModalWindowShowsTitleAndBarThenClosesWhenTheFeedArrives)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    ObservedEngine observed;
    // The theme's colours, as a prepared engine has them.
    observed.engine.getLookAndFeelManager().loadColoursFromParams (observed.engine);
    // Keeps the fetch, and with it the window, in place until the message thread has finished
    // looking.
    juce::WaitableEvent looked;
    struct Seen
    {
        juce::String title, description;
        bool modal = false, showing = false;
        // Starts at -1, the same value a missing property yields, so neither an unseen window nor
        // an unset key can pass for the expected 1.
        int lookAndFeelKey = -1;
        juce::Rectangle<int> bar;
        bool barDrawn = false;
        juce::Image shot;
    } seen;

    ScriptedFetcher fetcher ([&] (const Fetcher::Limits&, const Fetcher::ShouldExit&)
                             {
                                 juce::MessageManager::callAsync ([&]
                                                                  {
                                                                      auto* window = dynamic_cast<juce::AlertWindow*> (
                                                                          juce::ModalComponentManager::getInstance()->getModalComponent (0));
                                                                      if (window != nullptr)
                                                                      {
                                                                          seen.title = window->getName();
                                                                          seen.description = window->getDescription();
                                                                          seen.modal = window->isCurrentlyModal();
                                                                          seen.showing = window->isShowing();
                                                                          seen.lookAndFeelKey = window->getProperties().getWithDefault ("lookAndFeelKey", -1);
                                                                          // A child's bounds are relative to the window, as is
                                                                          // the snapshot of its local bounds, so the bar's
                                                                          // rectangle can be used directly on the image.
                                                                          for (auto* child : window->getChildren())
                                                                              if (dynamic_cast<juce::ProgressBar*> (child) != nullptr && child->isVisible())
                                                                                  seen.bar = child->getBounds();
                                                                          seen.shot = window->createComponentSnapshot (window->getLocalBounds());
                                                                      }
                                                                      // Signalled even when no window was found, so the
                                                                      // fetch does not sit out its 20 seconds and the
                                                                      // expectations below report the failure.
                                                                      looked.signal();
                                                                  });
                                 looked.wait (20000);
                                 return Fetcher::Response { juce::String (feedOf (vantorin)), {} };
                             });

    const auto rows = LoudnessUpdateChecker::checkForUpdates (*observed.manager, observed.options (fetcher, nullptr));

    // The loop ended by itself once the feed was in, with nothing left modal.
    EXPECT_EQ (rowTexts (rows), std::vector<std::string> { vantorinRow });
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    EXPECT_EQ (seen.title, "Checking for updates ...");
    // The framework describes an alert window as its title, ". ", its message.
    EXPECT_EQ (seen.description, "Checking for updates .... fetching update info ...");
    EXPECT_TRUE (seen.modal);
    EXPECT_TRUE (seen.showing);
    EXPECT_EQ (seen.lookAndFeelKey, 1);
    // The pixel checks below need a real image and a bar with an area, so the test ends here
    // without them.
    ASSERT_TRUE (seen.shot.isValid());
    ASSERT_FALSE (seen.bar.isEmpty());

    // Title and bar are painted: neither area is one flat colour.
    auto varied = [&] (juce::Rectangle<int> area)
    {
        // Compares with the top left pixel and stops at the first that differs, so a flat area is
        // the case that reads every pixel.
        const auto first = seen.shot.getPixelAt (area.getX(), area.getY());
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (seen.shot.getPixelAt (x, y) != first)
                    return true;
        return false;
    };
    EXPECT_TRUE (varied (seen.bar));
    // The strip from the window's top down to the bar, less 4 pixels at the left and right. With a
    // bar at y = 60 in a window 400 wide, that is x from 4 to 395 and y from 0 to 59.
    EXPECT_TRUE (varied (seen.shot.getBounds().withHeight (seen.bar.getY()).reduced (4, 0)));

    const auto folder = juce::File (ZEL_ARTIFACT_DIR).getChildFile ("update");
    ASSERT_TRUE (folder.createDirectory());
    const auto png = folder.getChildFile ("checking-window.png");
    // The stream would otherwise append to a picture left by an earlier run, and the old image
    // would stay at the front of the file.
    png.deleteFile();
    juce::FileOutputStream out (png);
    ASSERT_TRUE (out.openedOk());
    EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (seen.shot, out));
}

// Whether a check shows a window depends on the process's own command line, so a "--test" run is
// played by a child of this program, which reports through the file named in this variable.
namespace
{
constexpr const char* silentReportVariable = "ZEL_UPDATE_CHECK_SILENT_REPORT";
} // namespace

TEST (LoudnessUpdateCheckerCommandLine, TestRunChecksWithoutAWindow)
{
    // The child is found by its full test name, so renaming that test means changing this string
    // too.
    EXPECT_EQ (runChildTest ("LoudnessUpdateCheckerCommandLine.ChildChecksSilently", { "--test" }, silentReportVariable),
               "silent");
}

// Runs only as the child of the test above.
TEST (LoudnessUpdateCheckerCommandLine, ChildChecksSilently)
{
    // Null in an ordinary run, where the variable is not set, so the test skips itself there.
    const auto* reportPath = childReportPath (silentReportVariable);
    if (reportPath == nullptr)
        GTEST_SKIP() << "runs only as a child of TestRunChecksWithoutAWindow";

    setPluginRunsStandalone (true);
    ObservedEngine observed;
    std::thread::id fetchThread;
    // Starts at -1 so that a fetch that never ran is not mistaken for one that saw 0 modal
    // components.
    int modalDuringFetch = -1;
    ScriptedFetcher fetcher ([&] (const Fetcher::Limits&, const Fetcher::ShouldExit& shouldExit)
                             {
                                 fetchThread = std::this_thread::get_id();
                                 modalDuringFetch = juce::ModalComponentManager::getInstance()->getNumModalComponents();
                                 EXPECT_FALSE (shouldExit());
                                 return Fetcher::Response { juce::String (feedOf (vantorin)), {} };
                             });

    // The receiver is null, as in the window tests, so nothing in the options asks for silence.
    const auto rows = LoudnessUpdateChecker::checkForUpdates (*observed.manager, observed.options (fetcher, nullptr));

    // Silent means that the fetch ran on the calling thread with nothing modal, and that the check
    // still did its full work: the row arrived and both notifications were sent.
    const bool silent = fetchThread == std::this_thread::get_id() && modalDuringFetch == 0
                        && rowTexts (rows) == std::vector<std::string> { vantorinRow } && observed.listeners.count == 2;
    // The parent compares this text. A child that ends before this point leaves no "silent"
    // behind, so the parent's test fails as well.
    EXPECT_TRUE (juce::File (reportPath).replaceWithText (silent ? "silent" : "shown"));
}
