// The scene graph's settings both runners set before their first window to keep its memory small. UI thread,
// before any window.
#pragma once

#include <QtGlobal>

namespace vorn::runner {

// Qt 6.4's batch renderer pools every batch it has made, each with the largest vertex and index buffers it ever
// needed, for as long as the window is shown (releaseResources() leaves the pool). With its default thresholds a
// list that scrolls or grows is merged into the page's batches, which grow with every row drawn; subtrees that
// move become batches of their own sooner with low thresholds, so the pool stays small after a long list is
// left.
//
// The texture atlas for small images is sized from the window's pixel size by default (4096x2048, 32 MB, for a
// window at twice the scale) and is kept for the window's life once the first image is drawn; the app draws a
// handful of small images (the mark, the controls' and the folder chooser's icons), which 1024x1024 holds.
//
// Read when a window's renderer is made; a value the user set wins.
inline void keepSceneGraphMemorySmall() {
    const auto setDefault = [](const char* name, const char* value) {
        if (!qEnvironmentVariableIsSet(name)) qputenv(name, value);
    };
    setDefault("QSG_RENDERER_BATCH_NODE_THRESHOLD", "4");
    setDefault("QSG_RENDERER_BATCH_VERTEX_THRESHOLD", "64");
    setDefault("QSG_ATLAS_WIDTH", "1024");
    setDefault("QSG_ATLAS_HEIGHT", "1024");
}

}  // namespace vorn::runner
