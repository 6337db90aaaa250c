// The process-wide state of the archaeology domain: the gate of its snapshots (how many run, and the cancel
// flag every walk reads), and the lock under which a snapshot writes its slot and the index.
#pragma once

#include "control/run_gate.h"
#include "os/file_lock.h"

namespace vorn::archaeology {

using vorn::RunGate;

RunGate& archaeology_runs();
os::LockQueue& archaeology_store_lock();

}  // namespace vorn::archaeology
