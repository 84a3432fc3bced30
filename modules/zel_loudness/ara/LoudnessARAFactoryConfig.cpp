/*
 * Answers the ARA SDK's questions about the plug-in and makes and deletes its document
 * controllers. Making and deleting take the same mutex, so they never overlap. The factory comes
 * from the SDK's plug-in entry for this configuration, and createARAFactory passes it on.
 */
#include "ara/LoudnessARAFactoryConfig.h"

#include "ara/LoudnessARADocumentController.h"

ARA::ARAAPIGeneration LoudnessARAFactoryConfig::getLowestSupportedApiGeneration() const noexcept
{
    return ARA::kARAAPIGeneration_2_0_Draft;
}

ARA::ARAAPIGeneration LoudnessARAFactoryConfig::getHighestSupportedApiGeneration() const noexcept
{
    return ARA::kARAAPIGeneration_2_0_Final;
}

ARA::PlugIn::DocumentController* LoudnessARAFactoryConfig::createDocumentController (
    const ARA::PlugIn::PlugInEntry* entry, const ARA::ARADocumentControllerHostInstance* instance) const noexcept
{
    const std::lock_guard<std::mutex> lock (lifetimeMutex());
    auto* controller = new LoudnessARADocumentController (entry, instance);
    // The SDK gets its own controller object, not the wrapper made here; destroyDocumentController
    // finds the wrapper again from that pointer.
    return controller->getDocumentController();
}

void LoudnessARAFactoryConfig::destroyDocumentController (ARA::PlugIn::DocumentController* controller) const noexcept
{
    const std::lock_guard<std::mutex> lock (lifetimeMutex());
    delete LoudnessARADocumentController::of (controller);
}

std::mutex& LoudnessARAFactoryConfig::lifetimeMutex()
{
    // Built on the first call, which the language makes thread-safe, so it exists however early a
    // controller is asked for.
    static std::mutex mutex;
    return mutex;
}

const char* LoudnessARAFactoryConfig::getFactoryID() const noexcept
{
    return "com.ZELSoftware.ZELVantorin.factory";
}

const char* LoudnessARAFactoryConfig::getPlugInName() const noexcept
{
    return "ZEL Vantorin ARA";
}

const char* LoudnessARAFactoryConfig::getManufacturerName() const noexcept
{
    return "ZEL Software";
}

const char* LoudnessARAFactoryConfig::getInformationURL() const noexcept
{
    return "https://www.zelsoftware.com";
}

const char* LoudnessARAFactoryConfig::getVersion() const noexcept
{
    return "6.1.6";
}

const char* LoudnessARAFactoryConfig::getDocumentArchiveID() const noexcept
{
    // Hosts match saved archives by this ID, and no compatible older IDs are listed, so a changed
    // ID would no longer match the archives in existing projects.
    return "com.ZELSoftware.ZELVantorin.aradocumentarchive.1";
}

const ARA::ARAFactory* LoudnessARAFactoryConfig::getFactory()
{
    return ARA::PlugIn::PlugInEntry::getPlugInEntry<LoudnessARAFactoryConfig>()->getFactory();
}

// What the framework's VST3 wrapper hands the host as the plug-in's ARA factory.
const ARA::ARAFactory* JUCE_CALLTYPE createARAFactory()
{
    return LoudnessARAFactoryConfig::getFactory();
}
