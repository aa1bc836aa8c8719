/*
 * Keeps the main log pointer in an atomic, so threads share it without locks.
 */
#include "core/main_log.h"

#include <atomic>

namespace {
std::atomic<CLogImplW*> g_mainLog{nullptr};
}

CLogImplW* MainLog() { return g_mainLog.load(); }
void SetMainLog(CLogImplW* log) { g_mainLog.store(log); }
