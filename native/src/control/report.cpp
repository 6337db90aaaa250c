/*
 * Answers every report action with the unknown-operation reply for "report".
 */
#include "control/report.h"

#include "control/mod.h"

namespace vorn {

std::string report_request(std::string_view action) {
    return unknown_op_reply("report", action);
}

}  // namespace vorn
