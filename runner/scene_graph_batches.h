// The scene graph's batch thresholds both runners set before their first window. UI thread, before any window.
#pragma once

#include <QtGlobal>

namespace vorn::runner {

// Qt 6.4's batch renderer pools every batch it has made, each with the largest vertex and index buffers it ever
// needed, for as long as the window is shown (releaseResources() leaves the pool). With its default thresholds a
// list that scrolls or grows is merged into the page's batches, which grow with every row drawn; subtrees that
// move become batches of their own sooner with low thresholds, so the pool stays small after a long list is
// left. Read when a window's renderer is made; a value the user set wins.
inline void keepSceneGraphBatchesSmall() {
    if (!qEnvironmentVariableIsSet("QSG_RENDERER_BATCH_NODE_THRESHOLD"))
        qputenv("QSG_RENDERER_BATCH_NODE_THRESHOLD", "4");
    if (!qEnvironmentVariableIsSet("QSG_RENDERER_BATCH_VERTEX_THRESHOLD"))
        qputenv("QSG_RENDERER_BATCH_VERTEX_THRESHOLD", "64");
}

}  // namespace vorn::runner
