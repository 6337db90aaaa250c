// One sentence for the user for any error of a control request, and the engine's own words behind it.
#pragma once

#include <QString>

#include <exception>

namespace vorn {

QString describeControlError(const std::exception_ptr& error);
// The engine's message and code, for Details under the sentence; empty when the sentence already is the
// message or there is none.
QString controlErrorDetail(const std::exception_ptr& error);
// A sentence for the engine's word on why one item was refused or failed (a scan, preview, move, undo or
// emptying row: "missing", "original_path_exists", "io:PermissionDenied", …); never the word itself.
QString itemReasonSentence(const QString& reason);

}  // namespace vorn
