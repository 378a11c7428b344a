// Our VST 3 interface layer: the binary interface between a VST 3 host and an effect module,
// written from the binary facts alone, plus the few helpers every plug-in object needs. It
// knows nothing of any particular plug-in.
//
// What a host and a module must agree on, and all that this layer relies on:
// - x86-64 only, Linux (System V) or Windows (Microsoft x64): one calling convention per
//   platform, so methods are plain C++ virtual functions with `self` first and references
//   passed as pointers.
// - An interface is an object whose first word points to a table of function pointers: the
//   three FUnknown slots, then each interface's methods in their documented order. Pure
//   virtual classes with single inheritance, no destructor, no overloads and no data come
//   out exactly so under GCC, Clang, MinGW and MSVC (see base.h).
// - Identifiers are 16 bytes made from four 32-bit words: all big-endian on Linux, the first
//   word and both halves of the second little-endian on Windows (uidFromWords).
// - Result codes agree between the platforms only for 0 (ok, true) and 1 (false); the
//   failures are COM's HRESULTs on Windows and small numbers on Linux (result::).
// - Records have natural x86-64 layout (the headers' pack of 16 changes nothing); every size
//   and offset is checked below with static_assert. Text is UTF-16 (char16_t, never
//   wchar_t) or 8-bit NUL-terminated, truncated to its field.
// - Exported entry points: GetPluginFactory, plus ModuleEntry/ModuleExit on Linux or
//   InitDll/ExitDll on Windows (entry.h).
//
// Our names for the records and types, beside the ones hosts' documentation uses:
// Result = tresult, Bool8 = TBool, Uid = TUID/FUID, FactoryInfo = PFactoryInfo, ClassInfo =
// PClassInfo, ClassInfo2 = PClassInfo2, ClassInfoUnicode = PClassInfoW, result::Ok =
// kResultOk, sample_size::Float32 = kSample32. Interfaces and methods keep their binary
// names.
//
// Files: base.h (types, identifiers, results, FUnknown), factory.h, component.h (IPluginBase,
// IComponent, IBStream), processing.h (IAudioProcessor and the per-block records),
// controller.h (IEditController, the component handler, messages), view.h (IPlugView and
// the Linux run loop); object.h (queryInterface and reference counting), text.h (UTF-16),
// stream_io.h (state streams), entry.h (exported functions).
#pragma once

#include "vst3/interface/base.h"
#include "vst3/interface/component.h"
#include "vst3/interface/controller.h"
#include "vst3/interface/units.h"
#include "vst3/interface/factory.h"
#include "vst3/interface/object.h"
#include "vst3/interface/processing.h"
#include "vst3/interface/stream_io.h"
#include "vst3/interface/text.h"
#include "vst3/interface/view.h"
