#include "control/archaeology/run_gate.h"

namespace vorn::archaeology {

RunGate& archaeology_runs() {
    static RunGate gate;
    return gate;
}

std::mutex& archaeology_store_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace vorn::archaeology
