// The module's exported functions. Included by the one file of a plug-in module that
// defines them, with VST3_MODULE_ENTRY_POINTS. The module is built with hidden visibility
// (and a version script); these are the only names it exports.
//
// Hosts call GetPluginFactory more than once (once to scan, once per instance) and release
// every result once, so each call hands out a reference of its own. On Linux a host refuses
// a module that lacks ModuleEntry or ModuleExit, and gives up if ModuleEntry answers false.
#pragma once

#include "vst3/interface/factory.h"

#if defined(_WIN32)
#define VST3_EXPORT extern "C" __declspec(dllexport)
#else
#define VST3_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VST3_EXPORT vst3::IPluginFactory* GetPluginFactory();
#if defined(_WIN32)
// Both optional for hosts; called after loading and before unloading.
VST3_EXPORT bool InitDll();
VST3_EXPORT bool ExitDll();
#else
// `libraryHandle` is what dlopen returned. Called once after loading, before
// GetPluginFactory, and once before dlclose.
VST3_EXPORT bool ModuleEntry(void* libraryHandle);
VST3_EXPORT bool ModuleExit();
#endif

// Defines the exported functions. `moduleFactory` names a function of no arguments that
// returns the module's factory, kept alive by the module (for instance a vst3::Permanent
// object); every GetPluginFactory call adds the reference that the host will release.
#define VST3_MODULE_ENTRY_POINTS(moduleFactory)                                                    \
    vst3::IPluginFactory* GetPluginFactory() {                                                     \
        vst3::IPluginFactory* factory = moduleFactory();                                           \
        if (factory != nullptr) factory->addRef();                                                 \
        return factory;                                                                            \
    }                                                                                              \
    VST3_MODULE_LOAD_HOOKS

#if defined(_WIN32)
#define VST3_MODULE_LOAD_HOOKS                                                                     \
    bool InitDll() { return true; }                                                                \
    bool ExitDll() { return true; }
#else
#define VST3_MODULE_LOAD_HOOKS                                                                     \
    bool ModuleEntry(void*) { return true; }                                                       \
    bool ModuleExit() { return true; }
#endif
