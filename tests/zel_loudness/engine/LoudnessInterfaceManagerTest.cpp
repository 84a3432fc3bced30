/*
 * Checks how a manager hands a set of interface pointers to its observers, and in what order the
 * two sides are told. The recording manager and observers write their callbacks as text into one
 * shared log, so a test can compare the whole sequence, nesting included. The pointers are fake
 * addresses in groups "A", "B" and "C", and the log names the group whose engine is current at
 * that moment. The tests cover adding, removing, duplicates, changes from inside a callback, and
 * either side being destroyed first.
 */
#include "engine/LoudnessInterfaceManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace
{
using Log = std::vector<std::string>;
using Pointers = LoudnessInterfaceManager::Pointers;

// Distinct addresses for the eight pointers of sets "A", "B" and "C"; never dereferenced.
struct FakeSets
{
    // One row per set and one 8-byte cell per pointer. The cells exist to give distinct, aligned
    // addresses that stay valid as long as this object does.
    alignas (8) char storage[3][8] {};

    template <typename T>
    T* fake (int set, int slot) { return reinterpret_cast<T*> (&storage[set][slot]); }

    Pointers make (int set)
    {
        Pointers p;
        p.engine = fake<Loudness> (set, 0);
        p.lookAndFeelManager = fake<PluginLookAndFeelManager> (set, 1);
        p.processor = fake<LoudnessAudioProcessor> (set, 2);
        p.audioFile = fake<LoudnessAudioFile> (set, 3);
        p.editor = fake<LoudnessAudioProcessorEditor> (set, 4);
        p.guiStandard = fake<LoudnessGuiStandard> (set, 5);
        p.guiComponents = fake<LoudnessGuiComponents> (set, 6);
        p.guiRanges = fake<LoudnessGuiRanges> (set, 7);
        return p;
    }

    // The engine pointer alone identifies the set, as slot 0 of its row. Null gives "none", and an
    // address from no row gives "?".
    std::string nameOf (const Loudness* engine) const
    {
        for (int set = 0; set < 3; ++set)
            if (reinterpret_cast<const char*> (engine) == &storage[set][0])
                return std::string (1, char ('A' + set));
        return engine == nullptr ? "none" : "?";
    }
};

// Turns the differently typed members into one list of plain addresses, so that whole sets compare
// with a single ==.
std::vector<const void*> allEight (const Pointers& p)
{
    return { p.engine, p.lookAndFeelManager, p.processor, p.audioFile,
             p.editor, p.guiStandard, p.guiComponents, p.guiRanges };
}

class RecordingObserver : public LoudnessInterfaceObserver
{
public:
    RecordingObserver (const char* observerName, Log& sharedLog, const FakeSets& fakeSets)
        : LoudnessInterfaceObserver (observerName), log (sharedLog), sets (fakeSets)
    {
    }

    void interfacesChanging() override
    {
        // During this callback the engine is still the old one, and in interfacesChanged it is the
        // new one. Logging its name in both makes that order visible.
        record ("changing " + sets.nameOf (engine));
        if (onChange)
            onChange();
    }

    void interfacesChanged() override { record ("changed " + sets.nameOf (engine)); }

    void managerAttached (LoudnessInterfaceManager* manager) override
    {
        // The entry is logged before the hook runs, so whatever the hook causes appears after it
        // in the log.
        record ("attached");
        if (onAttached)
            onAttached (*manager);
    }

    void managerDetached (LoudnessInterfaceManager* manager) override
    {
        record ("detached");
        if (onDetached)
            onDetached (*manager);
    }

    std::function<void()> onChange;
    std::function<void (LoudnessInterfaceManager&)> onAttached, onDetached;

private:
    void record (const std::string& event) { log.push_back (std::string (getName()) + " " + event); }

    // The log and the sets are held by reference and must outlive the observer.
    Log& log;
    const FakeSets& sets;
};

class RecordingManager : public LoudnessInterfaceManager
{
public:
    RecordingManager (std::string managerLabel, Log& sharedLog, const FakeSets& fakeSets, const Pointers& initial = {})
        : LoudnessInterfaceManager (initial), label (std::move (managerLabel)), log (sharedLog), sets (fakeSets)
    {
    }

    void interfacesChanging() override { log.push_back (label + " changing " + sets.nameOf (engine)); }
    void observerAdded (LoudnessInterfaceObserver* o) override { log.push_back (label + " added " + o->getName()); }
    void observerRemoved (LoudnessInterfaceObserver* o) override { log.push_back (label + " removed " + o->getName()); }

private:
    std::string label;
    Log& log;
    const FakeSets& sets;
};

class LoudnessInterfaceManagerTest : public testing::Test
{
protected:
    // Declaration order matters: sets and log come first because the manager and observers refer
    // to them, and are destroyed last. The observers come after the manager and so go before it.
    FakeSets sets;
    Log log;
    RecordingManager manager { "M", log, sets, sets.make (0) };
    RecordingObserver first { "first", log, sets }, second { "second", log, sets };
};

bool isDeadlockError (const std::system_error& e)
{
    return e.code() == std::errc::resource_deadlock_would_occur;
}
} // namespace

TEST_F (LoudnessInterfaceManagerTest, ObserverGetsTheSetBeforeItIsAttached)
{
    RecordingManager empty { "E", log, sets };
    first.setInterfaces (sets.make (1));
    log.clear();

    empty.addObserver (&first);

    // The observer brings set B and takes over the empty manager's set, so it reports B and then
    // none. Being attached and the manager's own callback follow after the pointers are in place.
    EXPECT_EQ (log, (Log { "first changing B", "first changed none", "first attached", "E added first" }));
    EXPECT_EQ (allEight (first.getInterfaces()), std::vector<const void*> (8, nullptr));
    EXPECT_EQ (empty.getNumObservers(), 1u);
    EXPECT_TRUE (first.isAttachedTo (&empty));
    // The manager is local and the observer belongs to the fixture, so they are separated before
    // the manager goes out of scope.
    empty.removeObserver (&first);
}

TEST_F (LoudnessInterfaceManagerTest, NewSetReachesEveryObserverInOrderOldSetVisibleWhileChanging)
{
    manager.addObserver (&first);
    manager.addObserver (&second);
    log.clear();

    const auto next = sets.make (1);
    manager.setInterfaces (next);

    EXPECT_EQ (log, (Log { "M changing A", "first changing A", "first changed B", "second changing A", "second changed B" }));
    EXPECT_EQ (allEight (manager.getInterfaces()), allEight (next));
    EXPECT_EQ (allEight (first.getInterfaces()), allEight (next));
    EXPECT_EQ (allEight (second.getInterfaces()), allEight (next));

    manager.removeObserver (&first);
    manager.removeObserver (&second);
}

TEST_F (LoudnessInterfaceManagerTest, ObserverAddedTwiceIsToldTwiceAndOneRemovalTakesBoth)
{
    manager.addObserver (&first);
    manager.addObserver (&first);
    EXPECT_EQ (manager.getNumObservers(), 2u);

    log.clear();
    manager.setInterfaces (sets.make (1));
    // Registered twice, the observer is served twice. In the second pass it already holds B, so it
    // reports changing from B to B.
    EXPECT_EQ (log, (Log { "M changing A", "first changing A", "first changed B", "first changing B", "first changed B" }));

    log.clear();
    manager.removeObserver (&first);
    EXPECT_EQ (log, (Log { "M removed first", "first detached" }));
    EXPECT_EQ (manager.getNumObservers(), 0u);
    EXPECT_FALSE (first.isAttachedTo (&manager));

    // The removed observer keeps its last set and hears of no later one.
    log.clear();
    manager.setInterfaces (sets.make (2));
    EXPECT_EQ (log, (Log { "M changing B" }));
    EXPECT_EQ (sets.nameOf (first.engine), "B");
}

TEST_F (LoudnessInterfaceManagerTest, ChangingTheListInsideANotificationFailsButWorksWhenAttaching)
{
    manager.addObserver (&first);
    int deadlockErrors = 0;
    // Runs in the middle of setInterfaces. Both attempts to change the list from here must throw,
    // and catching the errors inside the hook lets the notification finish.
    first.onChange = [&]
    {
        // The two lambdas have different types, so both are wrapped in std::function to fit into
        // one list.
        for (auto change : { std::function<void()> ([&] { manager.addObserver (&second); }),
                             std::function<void()> ([&] { manager.removeObserver (&first); }) })
        {
            try
            {
                change();
            }
            catch (const std::system_error& e)
            {
                deadlockErrors += isDeadlockError (e) ? 1 : 0;
            }
        }
    };

    manager.setInterfaces (sets.make (1));
    EXPECT_EQ (deadlockErrors, 2);
    EXPECT_EQ (manager.getNumObservers(), 1u);
    EXPECT_FALSE (second.isAttachedTo (&manager));
    manager.removeObserver (&first);

    // managerAttached and managerDetached run outside the lock: an observer may bring along and
    // take away observers of its own there, as the editor's GUI does with its tabs.
    first.onChange = nullptr;
    first.onAttached = [&] (LoudnessInterfaceManager& m) { m.addObserver (&second); };
    first.onDetached = [&] (LoudnessInterfaceManager& m) { m.removeObserver (&second); };
    log.clear();

    manager.addObserver (&first);
    // The second observer is added completely inside the first one's attached callback, so "M
    // added second" comes before "M added first".
    EXPECT_EQ (log, (Log { "first changing B", "first changed B", "first attached",
                           "second changing B", "second changed B", "second attached", "M added second",
                           "M added first" }));
    EXPECT_EQ (manager.getNumObservers(), 2u);

    log.clear();
    manager.removeObserver (&first);
    EXPECT_EQ (log, (Log { "M removed first", "first detached", "M removed second", "second detached" }));
    EXPECT_EQ (manager.getNumObservers(), 0u);
}

TEST_F (LoudnessInterfaceManagerTest, ObserverDestroyedWhileRegisteredLeavesEveryManager)
{
    RecordingManager other { "O", log, sets };
    auto doomed = std::make_unique<RecordingObserver> ("doomed", log, sets);
    manager.addObserver (doomed.get());
    manager.addObserver (&first);
    other.addObserver (doomed.get());
    log.clear();

    doomed.reset();

    // The manager joined last is told first. No "detached" entry appears: the observer leaves in
    // its base class destructor, where the overrides of the derived class are no longer reached.
    EXPECT_EQ (log, (Log { "O removed doomed", "M removed doomed" }));
    EXPECT_EQ (manager.getNumObservers(), 1u);
    EXPECT_EQ (other.getNumObservers(), 0u);

    log.clear();
    // The next change must go to the remaining observer alone, with no trace of the destroyed one
    // in the list.
    manager.setInterfaces (sets.make (1));
    EXPECT_EQ (log, (Log { "M changing A", "first changing A", "first changed B" }));
    manager.removeObserver (&first);
}

TEST_F (LoudnessInterfaceManagerTest, ManagerDestroyedFirstIsForgottenWithoutTellingObservers)
{
    RecordingManager other { "O", log, sets };
    auto doomed = std::make_unique<RecordingManager> ("doomed", log, sets, sets.make (1));
    // Taken beforehand, since the unique_ptr returns null after the reset.
    const LoudnessInterfaceManager* doomedAddress = doomed.get();
    doomed->addObserver (&first);
    other.addObserver (&first);
    log.clear();

    doomed.reset();

    EXPECT_TRUE (log.empty());
    EXPECT_FALSE (first.isAttachedTo (doomedAddress));
    EXPECT_TRUE (first.isAttachedTo (&other));
    // The observer got B from the first manager and then the empty set of the other one. Losing
    // the first manager does not change the pointers it holds.
    EXPECT_EQ (sets.nameOf (first.engine), "none");

    // Leaving the surviving manager is all the observer's destruction still has to do.
    {
        // Outlives its only manager and is destroyed at the closing brace. The log is cleared
        // before that, so an entry found afterwards would come from the observer's destruction.
        RecordingObserver last { "last", log, sets };
        auto shortLived = std::make_unique<RecordingManager> ("short", log, sets);
        shortLived->addObserver (&last);
        shortLived.reset();
        log.clear();
    }
    EXPECT_TRUE (log.empty());
    other.removeObserver (&first);
}

TEST_F (LoudnessInterfaceManagerTest, BindingToAnEngineSetsEngineAndLookAndFeelOnly)
{
    first.setInterfaces (sets.make (0));
    log.clear();

    const auto engineSet = sets.make (1);
    // Binding replaces the whole set: engine and look-and-feel come from B, and the six others,
    // which held A, become null. No callback runs, and the name changes as well.
    first.bind (engineSet.engine, engineSet.lookAndFeelManager, "LoudnessDistribution");

    EXPECT_TRUE (log.empty());
    EXPECT_STREQ (first.getName(), "LoudnessDistribution");
    EXPECT_EQ (allEight (first.getInterfaces()),
               (std::vector<const void*> { engineSet.engine, engineSet.lookAndFeelManager,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr }));
}

TEST (LoudnessInterfaces, EngineOnlySetHoldsEngineAndLookAndFeelAndTellsItsOwner)
{
    // Records the engine in both callbacks, so the list shows the pointer before and after the
    // change.
    struct Holder : LoudnessInterfaces<false, false, false, false>
    {
        void interfacesChanging() override { seen.push_back (engine); }
        void interfacesChanged() override { seen.push_back (engine); }
        std::vector<const Loudness*> seen;
    };

    // With all four switches off, the set must shrink to the two pointers it still has, without
    // empty places for the others.
    static_assert (sizeof (Holder::Pointers) == 2 * sizeof (void*));

    FakeSets sets;
    Holder holder;
    Holder::Pointers next;
    next.engine = sets.fake<Loudness> (0, 0);
    next.lookAndFeelManager = sets.fake<PluginLookAndFeelManager> (0, 1);

    holder.setInterfaces (next);

    // The first entry is null because the holder had no engine while changing; the second is the
    // new one.
    EXPECT_EQ (holder.seen, (std::vector<const Loudness*> { nullptr, next.engine }));
    EXPECT_EQ (holder.lookAndFeelManager, next.lookAndFeelManager);
}
