/*
 * Loads a VST3 module with dlopen, builds its component and controller by hand through the raw
 * interfaces, and keeps a log of the calls that come back. The host's constructor runs the whole
 * set-up and stops at the first failure, so valid() has to be true before the accessors or play()
 * are used. After that, play() processes blocks on a short-lived thread of its own, while the
 * handler appends each incoming call with the calling thread's id. Matching those ids against the
 * list of host threads tells which calls came from a thread the plug-in owns. The destructor
 * undoes the set-up in reverse and copes with one that stopped half way.
 */
#pragma once

// A host of the built bundle at the VST3 interfaces themselves, holding the plug-in as a DAW does:
// its component and its controller, connected to each other, with a component handler that
// records every call the plug-in makes towards the host together with the thread it came from.
// The framework's own hosting answers those calls itself, so it could not show their threads.

#include <juce_audio_processors/juce_audio_processors.h>

// The SDK's interfaces as the framework's VST3 hosting compiles them (it builds the memory
// stream's implementation into the framework's library).
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class RecordingComponentHandler : public Steinberg::Vst::IComponentHandler, public Steinberg::Vst::IComponentHandler2
{
public:
    // The name is that of the interface method called; the id stays 0 for calls that concern no
    // parameter.
    struct Call
    {
        std::string what;
        Steinberg::Vst::ParamID id = 0;
        std::thread::id thread;
    };

    // Returns a copy taken under the lock, so a caller can walk it while the plug-in's threads
    // still append. Entries are never removed, so a size noted earlier marks where later calls
    // begin.
    std::vector<Call> calls() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return recorded;
    }

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID id) override { return record ("beginEdit", id); }
    // The new value is dropped; only the fact of the edit, its parameter and its thread are kept.
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue) override
    {
        return record ("performEdit", id);
    }
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID id) override { return record ("endEdit", id); }
    // The flags stand where a parameter's id would.
    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
    {
        return record ("restartComponent", static_cast<Steinberg::Vst::ParamID> (flags));
    }

    Steinberg::tresult PLUGIN_API setDirty (Steinberg::TBool) override { return record ("setDirty", 0); }
    Steinberg::tresult PLUGIN_API requestOpenEditor (Steinberg::FIDString) override { return record ("requestOpenEditor", 0); }
    Steinberg::tresult PLUGIN_API startGroupEdit() override { return record ("startGroupEdit", 0); }
    Steinberg::tresult PLUGIN_API finishGroupEdit() override { return record ("finishGroupEdit", 0); }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        // Each of the two bases carries its own FUnknown, so the pointer must be cast to the base
        // asked for. Storing plain "this" would hand out the wrong method table for one of them.
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::Vst::IComponentHandler2::iid))
        {
            *object = static_cast<Steinberg::Vst::IComponentHandler2*> (this);
            return Steinberg::kResultOk;
        }
        // FUnknown is ambiguous between the two bases; it is answered through IComponentHandler
        // every time, so the object has one identity pointer.
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::Vst::IComponentHandler::iid)
            || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
        {
            *object = static_cast<Steinberg::Vst::IComponentHandler*> (this);
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    // The handler outlives the plug-in it is given to.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    // Never deletes: the handler is a member of the host object, and its storage ends with that.
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    // Runs on the plug-in's calling thread, which is why the id read here is the caller's. The
    // lock is needed because calls may arrive from several threads at once. Every call is reported
    // as successful.
    Steinberg::tresult record (const char* what, Steinberg::Vst::ParamID id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        recorded.push_back ({ what, id, std::this_thread::get_id() });
        return Steinberg::kResultOk;
    }

    mutable std::mutex mutex;
    std::vector<Call> recorded;
};

// The host's name and nothing else: the component and the controller are connected to each
// other directly, so the plug-in needs no host messages.
class NamedHostApplication : public Steinberg::Vst::IHostApplication
{
public:
    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override
    {
        const char16_t text[] = u"Recording host";
        // Copies the terminating zero too: 14 characters and the zero make 15 units, or 30 bytes,
        // well inside the 128 units of a String128.
        std::memcpy (name, text, sizeof (text));
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNotImplemented;
    }
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** object) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::Vst::IHostApplication::iid)
            || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
        {
            *object = this;
            return Steinberg::kResultOk;
        }
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

// One instance of the bundle's effect: loaded, initialised, connected and given the recording
// handler by the constructor; valid() says whether all of it worked. The constructing thread is
// the host's user-interface thread.
class Vst3RecordingHost
{
public:
    explicit Vst3RecordingHost (const juce::File& bundle)
    {
        // For a bundle named Foo.vst3 this gives Foo.vst3/Contents/x86_64-linux/Foo.so, so the
        // module must bear the bundle's name and be built for that platform.
        const auto module = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
        // RTLD_NOW resolves the functions at once, so a missing symbol fails here with a message
        // instead of in the middle of a call. RTLD_LOCAL keeps the module's symbols from serving
        // libraries loaded later.
        library = dlopen (module.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            { fail (dlerror()); return; }

        using Entry = bool (*) (void*);
        using GetFactory = Steinberg::IPluginFactory* (*)();
        auto entry = reinterpret_cast<Entry> (dlsym (library, "ModuleEntry"));
        auto getFactory = reinterpret_cast<GetFactory> (dlsym (library, "GetPluginFactory"));
        // The entry runs only when both symbols were found.
        if (entry == nullptr || getFactory == nullptr || ! entry (library))
            { fail ("no module entry"); return; }
        // Set only after a successful entry, so that the destructor's ModuleExit is paired with
        // it.
        entered = true;

        factory = getFactory();
        if (factory == nullptr)
            { fail ("no factory"); return; }

        // Stops at the first class of the audio effect category that yields a component; classes
        // of other categories, such as the controller, are passed over.
        for (Steinberg::int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            Steinberg::PClassInfo info;
            if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, reinterpret_cast<void**> (&component));
        }
        if (component == nullptr || component->initialize (&hostApplication) != Steinberg::kResultOk)
            { fail ("no component"); return; }

        // The controller is a class of its own in the factory, and the component names its id.
        Steinberg::TUID controllerId;
        if (component->getControllerClassId (controllerId) != Steinberg::kResultOk
            || factory->createInstance (controllerId, Steinberg::Vst::IEditController::iid, reinterpret_cast<void**> (&controller))
                   != Steinberg::kResultOk
            || controller == nullptr || controller->initialize (&hostApplication) != Steinberg::kResultOk)
            { fail ("no controller"); return; }

        // Each successful query adds a reference that the destructor gives back. The pointers
        // start as null, so one check afterwards covers all three.
        component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
        component->queryInterface (Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint));
        controller->queryInterface (Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint));
        if (processor == nullptr || componentPoint == nullptr || controllerPoint == nullptr)
            { fail ("no processor or connection points"); return; }

        componentPoint->connect (controllerPoint);
        controllerPoint->connect (componentPoint);
        // Installed before the state is passed on, so calls the plug-in makes in answer to the
        // state are recorded too.
        controller->setComponentHandler (&handler);
        if (! passStateToController())
            { fail ("the component gave no state"); return; }
        ready = true;
    }

    // Every step tests its own pointer or flag because the constructor may have returned at any
    // point.
    ~Vst3RecordingHost()
    {
        if (component != nullptr)
            component->setActive (false);
        // Takes the handler away before anything is torn down, so the controller is not left
        // holding it.
        if (controller != nullptr)
            controller->setComponentHandler (nullptr);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        // These are further interfaces of the component and controller, released before their
        // owners are terminated. The casts give the list one common type.
        for (auto* object : { static_cast<Steinberg::FUnknown*> (componentPoint), static_cast<Steinberg::FUnknown*> (controllerPoint),
                              static_cast<Steinberg::FUnknown*> (processor) })
            if (object != nullptr)
                object->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        // The module's code must still be mapped for the releases above and for this call, so
        // dlclose comes last. A module without the exit symbol is simply closed.
        if (entered)
            if (auto exit = reinterpret_cast<bool (*)()> (dlsym (library, "ModuleExit")))
                exit();
        if (library != nullptr)
            dlclose (library);
    }

    bool valid() const noexcept { return ready; }
    // Why the constructor stopped, when it did.
    const std::string& getFailure() const noexcept { return failure; }

    // The component's state, handed to the controller, as hosts do after loading one.
    bool passStateToController()
    {
        // "false" adopts the reference the new stream is born with; adding another would leak the
        // stream.
        Steinberg::IPtr<Steinberg::MemoryStream> state (new Steinberg::MemoryStream, false);
        if (component->getState (state) != Steinberg::kResultOk)
            return false;
        // Writing left the position at the end, so without the rewind the controller would find
        // nothing to read.
        state->seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
        // The framework's controller takes the values from its processor and answers with its
        // SDK base's "not implemented" whatever happened.
        controller->setComponentState (state);
        return true;
    }

    // The host's preparation for a new format on this thread, then blocks of silence from an
    // audio thread of the host's.
    void play (double sampleRate, int blocks)
    {
        constexpr int blockSize = 512;
        Steinberg::Vst::ProcessSetup setup { Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, blockSize, sampleRate };
        // VST3 allows a new processing setup only while the component is inactive, hence off,
        // setup, on.
        component->setActive (false);
        processor->setupProcessing (setup);
        component->setActive (true);

        std::thread audio ([this, blocks]
        {
            std::vector<float> silence (blockSize, 0.0f), left (blockSize), right (blockSize);
            // Both channels of the main input and of the sidechain share one buffer of zeros; the
            // outputs have a buffer each.
            float* inputs[] { silence.data(), silence.data() };
            float* sidechain[] { silence.data(), silence.data() };
            float* outputs[] { left.data(), right.data() };
            Steinberg::Vst::AudioBusBuffers in[2] {}, out[1] {};
            in[0].numChannels = 2;
            in[0].channelBuffers32 = inputs;
            in[1].numChannels = 2;
            in[1].channelBuffers32 = sidechain;
            out[0].numChannels = 2;
            out[0].channelBuffers32 = outputs;

            // Parameter changes, events and the process context keep their null defaults, so the
            // processor gets audio alone.
            Steinberg::Vst::ProcessData data;
            data.processMode = Steinberg::Vst::kRealtime;
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            data.numSamples = blockSize;
            data.numInputs = 2;
            data.numOutputs = 1;
            data.inputs = in;
            data.outputs = out;

            processor->setProcessing (true);
            for (int block = 0; block < blocks; ++block)
                processor->process (data);
            processor->setProcessing (false);
        });
        {
            const std::lock_guard<std::mutex> lock (threadMutex);
            // The id must be read before join(), after which the thread object no longer has one.
            // It stays listed after the thread ends, so calls logged earlier can still be matched.
            hostThreads.push_back (audio.get_id());
        }
        // Makes play() synchronous: with 8 blocks, all 4096 samples are processed when it returns,
        // and the captured "this" stays valid throughout.
        audio.join();
    }

    bool isHostThread (std::thread::id thread) const
    {
        const std::lock_guard<std::mutex> lock (threadMutex);
        return std::find (hostThreads.begin(), hostThreads.end(), thread) != hostThreads.end();
    }

    // Dereferences without a check, so it may be used only when valid() is true; the same holds
    // for getComponent().
    Steinberg::Vst::IEditController& getController() const noexcept { return *controller; }
    Steinberg::Vst::IComponent& getComponent() const noexcept { return *component; }

    RecordingComponentHandler handler;

private:
    // dlerror() can return null, which a std::string must not be assigned from.
    void fail (const char* why) { failure = why != nullptr ? why : "?"; }

    std::string failure;
    void* library = nullptr;
    bool entered = false, ready = false;
    NamedHostApplication hostApplication;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    mutable std::mutex threadMutex;
    // Starts with the constructing thread, since this initialiser runs as part of the constructor;
    // play() adds its audio threads.
    std::vector<std::thread::id> hostThreads { std::this_thread::get_id() };
};
