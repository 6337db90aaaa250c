// One sentence for the user for any error of a control request.
#pragma once

#include <QString>

#include <exception>

namespace vorn {

QString describeControlError(const std::exception_ptr& error);

}  // namespace vorn
