#pragma once

// Who the plug-in is to an ARA host and what it supports: built once, on the first request for
// the plug-in's ARA factory, and kept until the module is unloaded. Every document the host opens
// gets a LoudnessARADocumentController of its own.
//
// Controllers are made and destroyed one at a time in the process. Each framework document
// controller holds a user of the framework's GUI state, counted in a plain integer without a lock,
// and two documents may come and go at once on different threads: two hosts' model threads, or
// one document's creation while another goes with the last plug-in instance bound to it. Both
// happen on host threads that may block (a model thread, an instance's destruction), never on the
// audio thread.

#include <juce_audio_processors/juce_audio_processors.h>

#include <mutex>

class LoudnessARAFactoryConfig : public ARA::PlugIn::FactoryConfig
{
public:
    ARA::ARAAPIGeneration getLowestSupportedApiGeneration() const noexcept override;
    ARA::ARAAPIGeneration getHighestSupportedApiGeneration() const noexcept override;

    ARA::PlugIn::DocumentController* createDocumentController (const ARA::PlugIn::PlugInEntry* entry,
                                                               const ARA::ARADocumentControllerHostInstance* instance) const noexcept override;
    void destroyDocumentController (ARA::PlugIn::DocumentController* controller) const noexcept override;

    const char* getFactoryID() const noexcept override;
    const char* getPlugInName() const noexcept override;
    const char* getManufacturerName() const noexcept override;
    const char* getInformationURL() const noexcept override;
    const char* getVersion() const noexcept override;
    const char* getDocumentArchiveID() const noexcept override;

    // No compatible archives, no analysable content types, no playback transformations and no
    // audio-file chunks: the base answers (count 0, no array) are the plug-in's.
    bool supportsStoringAudioFileChunks() const noexcept override { return false; }

    // The factory of the one plug-in entry built from this configuration.
    static const ARA::ARAFactory* getFactory();

private:
    // Held by whichever thread makes or destroys a controller, for that alone; nothing else is
    // taken under it.
    static std::mutex& lifetimeMutex();
};
