#pragma once

// The viewer modules linked into the program. KavModules.cpp holds the one
// list of them, in start-up order, each under its entry name (the module's
// file name, which the host keeps upper-cased and app__tabell_viewer names in
// PAKKE_ID).
//
// Start-up, after InitializeViewerDefinitions and before the registry is read:
//     auto modules = KavRegisterViewerModules(application);
// Shutdown:
//     modules->Finalize();   // the host's package list is emptied, then each
//                            // module checks that it holds the last reference
//     FinalizeViewerDefinitions();
// Destroying the modules without Finalize runs it too (a failed check is then
// traced), so every way out keeps that order.

#include "Applikasjon/Host/KAV_DynamicLoadViewers_Imp.h"

#include <memory>
#include <vector>

namespace kav {

class IKAVApplication;

// The registered modules, owned by the caller until shutdown.
class TKavViewerModules
{
public:
    TKavViewerModules() = default;
    // Finalize, when it has not run; a failed check is traced, not raised.
    ~TKavViewerModules();
    TKavViewerModules(const TKavViewerModules &) = delete;
    TKavViewerModules &operator=(const TKavViewerModules &) = delete;

    void Add(std::unique_ptr<TKavViewerModule> Module);
    int Count() const { return int(m_modules.size()); }
    TKavViewerModule &Module(int Index) const { return *m_modules.at(Index); }
    // Empties the host's package list (when the registry is initialised),
    // then finalises every module, the last registered first; the first
    // failed check (a package still held elsewhere) is raised once all were
    // finalised. Nothing more to do a second time.
    void Finalize();

private:
    std::vector<std::unique_ptr<TKavViewerModule>> m_modules;
};

// A module's own initialisation: adds its viewer classes (and operation
// handlers) to its package.
using TKavViewerModuleInit = void (*)(TKavViewerModule &Module);

// One line of the module list.
struct TKavViewerModuleEntry
{
    const char *FileName;
    TKavViewerModuleInit Init;
};

// The module list, in start-up order.
const std::vector<TKavViewerModuleEntry> &KavViewerModuleList();
// Modules made and initialised like the others but never registered: the
// host has no entry for them, so registry rows naming their classes are never
// chosen. They are finalised with the others.
const std::vector<TKavViewerModuleEntry> &KavUnregisteredViewerModuleList();

// Registers the modules of List (the module list by default) in order: for
// each, the module is made under its file name, initialised, its
// RegisterPackage called with Application, and a package entry holding the
// package it answered added to the host's package list
// (InitializeViewerDefinitions must have run). A module whose initialisation
// or registration raises is shown (an error dialog) and left out; the others
// register. The modules of Unregistered are made and initialised after them,
// never registered, and finalised with them.
std::unique_ptr<TKavViewerModules> KavRegisterViewerModules(IKAVApplication &Application);
std::unique_ptr<TKavViewerModules>
KavRegisterViewerModules(IKAVApplication &Application,
                         const std::vector<TKavViewerModuleEntry> &List,
                         const std::vector<TKavViewerModuleEntry> &Unregistered = {});

} // namespace kav
