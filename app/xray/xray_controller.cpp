/*
 * Runs one folder scan at a time on the engine and keeps the state the views read. A run sets
 * job_, polls its progress by timer and ends in finish(), which clears the job, emits changed()
 * and then completes the caller's future. The report is replaced only by a successful run, so a
 * failed one leaves the earlier map usable. Navigation edits path_, a list of node paths from the
 * root, and nodeAt() resolves it against the current report. After dispose(), late callbacks still
 * complete their futures but emit nothing.
 */
#include "xray/xray_controller.h"

#include <algorithm>

#include "engine/engine_errors.h"
#include "control/cleanup_models.h"
#include "xray/xray_view.h"

namespace vorn {
namespace {

// An already finished future, so a refused run looks to the caller like one that ended at once.
QFuture<void> doneFuture() {
    QFutureInterface<void> fi;
    fi.reportStarted();
    fi.reportFinished();
    return fi.future();
}

}  // namespace

XRayController::XRayController(std::shared_ptr<DiagnosticsEngine> engine, QObject* parent)
    : QObject(parent), engine_(std::move(engine)) {
    progress_.setInterval(200);
    // The progress properties notify through progressChanged() alone, so without this link they
    // would keep old values when a run starts or ends.
    connect(this, &XRayController::changed, this, &XRayController::progressChanged);
    connect(&progress_, &QTimer::timeout, this, [this] {
        if (!job_) return;
        try {
            const JobProgress p = job_->progress();
            entries_ = p.entries;
            allocated_ = p.allocatedBytes;
            progressSeen_ = true;
            // A progress reading that throws is ignored and the last numbers stay; the run's own
            // failure arrives through the job's result.
            if (!disposed_) emit progressChanged();
        } catch (...) {
        }
    });
}

XRayController::~XRayController() { dispose(); }

// Can be called more than once, and the destructor calls it again. The flag is set first so that
// callbacks arriving later stay silent, and the pending future is completed so that nobody waits
// on it for good.
void XRayController::dispose() {
    disposed_ = true;
    progress_.stop();
    if (job_) {
        job_->cancel();
        job_.reset();
    }
    if (pending_ && !pending_->isFinished()) pending_->reportFinished();
    pending_.reset();
}

QFuture<void> XRayController::run(FolderChooser& chooser) {
    if (job_ || disposed_) return doneFuture();
    auto done = std::make_shared<QFutureInterface<void>>();
    done->reportStarted();
    pending_ = done;
    chooser.choose().then(this, [this, done](QFuture<std::optional<QString>> picked) {
        std::optional<QString> folder;
        try {
            // result() rethrows a failure of the chooser; `folder` then stays empty and the test
            // below ends the run.
            folder = picked.result();
        } catch (...) {
            if (!disposed_) {
                error_ = errorText(std::current_exception());
                emit changed();
            }
        }
        // Tested again because another run may have started, or the controller been disposed,
        // while the chooser was open.
        if (!folder || job_ || disposed_) {
            if (!done->isFinished()) done->reportFinished();
            return;
        }
        startOn(*folder, done);
    });
    return done->future();
}

QFuture<void> XRayController::runOn(const QString& folder) {
    if (job_ || disposed_ || folder.isEmpty()) return doneFuture();
    auto done = std::make_shared<QFutureInterface<void>>();
    done->reportStarted();
    pending_ = done;
    startOn(folder, done);
    return done->future();
}

void XRayController::mapClosedFolder() {
    // Only a folder of the report on show, and only one with files: its path came from the engine.
    if (!closed_.value(QStringLiteral("mappable")).toBool() || !report_ || job_ || disposed_) return;
    const QString folder = closed_.value(QStringLiteral("path")).toString();
    if (folder.isEmpty()) return;
    auto done = std::make_shared<QFutureInterface<void>>();
    done->reportStarted();
    pending_ = done;
    // Report and path are copied here because a successful run replaces both.
    startOn(folder, done, EarlierMap{*report_, path_});
}

void XRayController::backToEarlier() {
    if (earlier_.isEmpty() || job_) return;
    EarlierMap back = earlier_.takeLast();
    // The stored path belongs to the stored report, so the two are restored together; nodeAt()
    // would otherwise look up paths in the wrong tree.
    report_ = std::move(back.report);
    path_ = std::move(back.path);
    root_ = report_->root;
    closed_.clear();
    error_.clear();
    emit changed();
}

QString XRayController::backText() const {
    if (earlier_.isEmpty() || job_) return {};
    const TreeNode& tree = earlier_.last().report.tree;
    return QStringLiteral("Back to the map of \u201C") + (tree.name.isEmpty() ? tree.path : tree.name) +
           QStringLiteral("\u201D");
}

// Expects that no job is running and that `done` has been started; both a failed start and the end
// of the job complete it.
void XRayController::startOn(const QString& folder, std::shared_ptr<QFutureInterface<void>> done,
                             std::optional<EarlierMap> from) {
    // The earlier report stays until a later run succeeds.
    root_ = folder;
    error_.clear();
    closed_.clear();
    entries_ = allocated_ = 0;
    progressSeen_ = false;
    try {
        // From here running() is true, and root() names the new folder instead of the one in the
        // kept report.
        job_ = engine_->startXRay(folder);
    } catch (...) {
        error_ = errorText(std::current_exception());
        emit changed();
        if (!done->isFinished()) done->reportFinished();
        return;
    }
    progress_.start();
    emit changed();
    job_->result().then(this, [this, done, from = std::move(from)](QFuture<XRayReport> f) mutable {
        try {
            // A failed run throws here, before report_, path_ and earlier_ are touched, so the old
            // map keeps its place and its way back.
            report_ = f.result();
            path_ = QStringList{report_->tree.path};
            if (from) earlier_.append(std::move(*from));
            else earlier_.clear();
            changedNote_.clear();
        } catch (...) {
            error_ = errorText(std::current_exception());
        }
        finish(done);
    });
}

void XRayController::placesChanged(const QStringList& paths) {
    // One note is enough: once it is set, further changes are ignored until a new map clears it.
    if (disposed_ || !report_ || !changedNote_.isEmpty()) return;
    const QString root = report_->root;
    const bool inside = std::any_of(paths.begin(), paths.end(), [&](const QString& p) {
        if (root.isEmpty() || !p.startsWith(root)) return false;
        // A shared prefix alone is not enough: for the root C:\data, C:\database\x also starts
        // with it, but the character after the prefix is "b", not a separator. A root that already
        // ends in a separator needs no such check. The size test comes first so that
        // p[root.size()] stays in range.
        return p.size() == root.size() || root.endsWith(u'/') || root.endsWith(u'\\') || p[root.size()] == u'/' ||
               p[root.size()] == u'\\';
    });
    if (!inside) return;
    changedNote_ = QStringLiteral("Clean up moved, put back or emptied files in this folder since it was mapped, so some "
                                  "sizes here are out of date. Map it again to see them as they are now.");
    emit changed();
}

// job_ is cleared before changed() goes out, so listeners see running() as false and may start
// another run at once.
void XRayController::finish(std::shared_ptr<QFutureInterface<void>> done) {
    progress_.stop();
    if (job_) {
        job_->dispose();
        job_.reset();
    }
    if (!disposed_) emit changed();
    if (!done->isFinished()) done->reportFinished();
    // A listener may have started a new run above; its future must not be dropped here.
    if (pending_ == done) pending_.reset();
}

bool XRayController::openLargest() {
    // The first openable row wins, so the row order from xrayFolderView() decides which folder
    // opens.
    for (const QVariant& row : folderView().value(QStringLiteral("rows")).toList()) {
        const QVariantMap r = row.toMap();
        if (r.value(QStringLiteral("openable")).toBool()) return open(r.value(QStringLiteral("path")).toString());
    }
    return false;
}

void XRayController::cancel() {
    // The job stays in place until its result arrives, so running() remains true for that time.
    if (job_) job_->cancel();
}

QString XRayController::progressText() const {
    if (!progressSeen_) return QStringLiteral("Starting…");
    return QString::number(entries_) + QStringLiteral(" items · ") + formatDecimal(allocated_) + QStringLiteral(" so far");
}

// Depth 0 is the root of the tree, which path_[0] stands for, so the walk starts at 1. When a path
// is not found, the deepest node reached is returned. The pointer leads into report_ and is void
// once that is replaced.
const TreeNode* XRayController::nodeAt(int depth) const {
    if (!report_ || path_.isEmpty()) return nullptr;
    const TreeNode* node = &report_->tree;
    for (int i = 1; i <= depth && i < path_.size(); ++i) {
        const TreeNode* next = nullptr;
        for (const TreeNode& c : node->children)
            if (c.path == path_[i]) next = &c;
        if (!next) return node;
        node = next;
    }
    return node;
}

bool XRayController::open(const QString& path) {
    const TreeNode* shown = nodeAt(path_.size() - 1);
    if (!shown) return false;
    for (const TreeNode& c : shown->children) {
        if (c.path != path) continue;
        if (c.children.isEmpty()) {
            closed_ = QVariantMap{{"name", c.name},
                                  {"path", c.path},
                                  {"text", closedFolderText(*report_, c, int(path_.size()))},
                                  {"mappable", c.files > 0}};
            emit changed();
            return false;
        }
        closed_.clear();
        path_.append(path);
        emit changed();
        return true;
    }
    return false;
}

void XRayController::goTo(int index) {
    // The last crumb is the folder on show, so choosing it does nothing. up() relies on this check
    // too: at the root it passes -1.
    if (index < 0 || index >= path_.size() - 1) return;
    path_ = path_.mid(0, index + 1);
    closed_.clear();
    emit changed();
}

void XRayController::up() { goTo(path_.size() - 2); }

void XRayController::back() {
    // Levels inside the current map are used up first; the earlier map returns only from the top.
    if (canGoUp()) up();
    else backToEarlier();
}

void XRayController::toRoot() {
    if (!report_) return;
    path_ = QStringList{report_->tree.path};
    closed_.clear();
    emit changed();
}

QVariantMap XRayController::folderView() const {
    const TreeNode* node = nodeAt(path_.size() - 1);
    if (!node) return {};
    return xrayFolderView(*report_, *node, int(path_.size()) - 1);
}

QVariantList XRayController::crumbs() const {
    QVariantList out;
    for (int i = 0; i < path_.size(); ++i) {
        const TreeNode* n = nodeAt(i);
        // A node without a name, such as a drive root might be, is labelled with its path.
        if (n) out.append(QVariantMap{{"name", n->name.isEmpty() ? n->path : n->name}, {"index", i}});
    }
    return out;
}

}  // namespace vorn
