// The process-wide state of the archaeology domain: the gate of its snapshots (how many run, and the cancel
// flag every walk reads), and the lock under which a snapshot writes its slot and the index.
#pragma once

#include <mutex>

#include "control/run_gate.h"

namespace vorn::archaeology {

using vorn::RunGate;

RunGate& archaeology_runs();
std::mutex& archaeology_store_lock();

}  // namespace vorn::archaeology
