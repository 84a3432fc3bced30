// The plug-in identity that the framework's ARA glue compiles against. The framework's ARA
// headers name these in a template body that every translation unit compiles, so every target
// needs them; a deliverable's own definitions (given on its command line) come first and win,
// everything else (the framework library, the product module, the tests) sees the plug-in's.
#pragma once

#ifndef JucePlugin_Name
 #define JucePlugin_Name "ZEL Vantorin ARA"
#endif
#ifndef JucePlugin_Manufacturer
 #define JucePlugin_Manufacturer "ZEL Software"
#endif
#ifndef JucePlugin_ManufacturerWebsite
 #define JucePlugin_ManufacturerWebsite "https://www.zelsoftware.com"
#endif
#ifndef JucePlugin_VersionString
 #define JucePlugin_VersionString "6.1.6"
#endif
#ifndef JucePlugin_ARAFactoryID
 #define JucePlugin_ARAFactoryID "com.ZELSoftware.ZELVantorin.factory"
#endif
#ifndef JucePlugin_ARADocumentArchiveID
 #define JucePlugin_ARADocumentArchiveID "com.ZELSoftware.ZELVantorin.aradocumentarchive.1"
#endif
#ifndef JucePlugin_ARACompatibleArchiveIDs
 #define JucePlugin_ARACompatibleArchiveIDs ""
#endif
#ifndef JucePlugin_ARAContentTypes
 #define JucePlugin_ARAContentTypes 0
#endif
#ifndef JucePlugin_ARATransformationFlags
 #define JucePlugin_ARATransformationFlags 0
#endif
