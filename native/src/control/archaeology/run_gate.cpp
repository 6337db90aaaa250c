/*
 * Builds the gate and the lock queue on first use and hands all callers the same two objects.
 */
#include "control/archaeology/run_gate.h"

namespace vorn::archaeology {

RunGate& archaeology_runs() {
    static RunGate gate;
    return gate;
}

os::LockQueue& archaeology_store_lock() {
    static os::LockQueue queue;
    return queue;
}

}  // namespace vorn::archaeology
