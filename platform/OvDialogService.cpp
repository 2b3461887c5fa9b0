/*
 * Keeps the installed service in an atomic pointer that install swaps in one step.
 */
#include "OvDialogService.h"

#include <atomic>

namespace {
std::atomic<OvDialogService*> g_service{nullptr};
}

OvDialogService* OvDialogService::instance() { return g_service.load(); }

OvDialogService* OvDialogService::install(OvDialogService* service) { return g_service.exchange(service); }
