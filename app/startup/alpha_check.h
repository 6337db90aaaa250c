// The self-test (VORN_ALPHA_CHECK=1): drives the real engine end to end in a temporary folder, never the
// user's data folder, printing one line per passed step and then its result line.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "engine/ffi_engine.h"
#include "history/history_service.h"

namespace vorn {

bool alphaCheckRequested();

using HistoryServiceOpener = std::function<std::shared_ptr<HistoryService>(const QString& path)>;

// Runs the steps on the UI thread, yielding to its event loop while engine calls run on workers. Gives the
// failure reason, or nothing when every step passed.
std::optional<QString> alphaCheck(DiagnosticsEngine& engine, const HistoryServiceOpener& openHistory,
                                  const std::function<void(const QString&)>& log);

// The line of a passed step: "ALPHA_CHECK ok step=<step> <detail>", trailing white space removed.
QString alphaOkLine(const QString& step, const QString& detail = {});

// Queues the self-test on the event loop; when it ends it prints VORN_ALPHA_OK or VORN_ALPHA_FAIL <reason>
// and ends the application with 0 or 1.
void runAlphaCheck(std::shared_ptr<FfiDiagnosticsEngine> engine);

}  // namespace vorn
