#pragma once

// Who the plug-in is to an ARA host and what it supports: built once, on the first request for
// the plug-in's ARA factory, and kept until the module is unloaded. Every document the host opens
// gets a LoudnessARADocumentController of its own.

#include <juce_audio_processors/juce_audio_processors.h>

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
};
