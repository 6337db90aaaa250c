/*
 * Holds the draft of a feedback message and carries it through preview, copying, sending and the
 * status query. Setters change one field and emit the shared changed signal, on which the bound
 * view reads its properties again. The preview, the send and the copied details all draw on
 * report(), so a change there reaches all three. The phase moves from editing to sending and on to
 * sent, limited or failed, and back() returns from the last two. Answers arrive through callbacks,
 * which first check that the same opening of the sheet is still there.
 */
#include "feedback/feedback_sheet_controller.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

#include "design/format.h"
#include "metrics/beta_metrics.h"
#include "service/build_identity.h"

namespace vorn {

FeedbackSheetController::FeedbackSheetController(HttpFeedbackApi* api, BetaMetrics* metrics,
                                                 RedactionContext redaction, ProvideSupport supportDetails,
                                                 QObject* parent)
    : QObject(parent), api_(api), metrics_(metrics), redaction_(std::move(redaction)),
      supportDetails_(std::move(supportDetails)) {}

void FeedbackSheetController::setKindIndex(int index) {
    // The index is the enumerator's position: 0 problem, 1 idea, 2 praise. A new kind needs a
    // higher bound here, and reordering the enum changes what an index means.
    if (index < 0 || index > 2) return;
    kind_ = static_cast<FeedbackKind>(index);
    emit changed();
}

void FeedbackSheetController::setMessage(const QString& text) {
    // Counts UTF-16 units. The signal goes out even when text was cut, so a bound field can take
    // over the shortened message.
    message_ = text.left(2000);
    emit changed();
}

void FeedbackSheetController::setContact(const QString& text) {
    contact_ = text;
    emit changed();
}

void FeedbackSheetController::setIncludeBasic(bool on) {
    includeBasic_ = on;
    // Ticking the box opens the preview, so the added details come into view; unticking leaves it
    // as it is.
    if (on) previewOpen_ = true;
    emit changed();
}

void FeedbackSheetController::setIncludePro(bool on) {
    includePro_ = on;
    emit changed();
}

void FeedbackSheetController::setPreviewOpen(bool open) {
    previewOpen_ = open;
    emit changed();
}

bool FeedbackSheetController::contactOk() const {
    static const QRegularExpression email(QStringLiteral(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)"));
    const QString c = contact_.trimmed();
    return c.isEmpty() || email.match(c).hasMatch();
}

QVariantList FeedbackSheetController::files() const {
    QVariantList out;
    for (const FeedbackFile& f : attached_) {
        QString line = f.name + QStringLiteral(" · ") + feedbackSizeText(f.bytes.size());
        if (f.kind == FeedbackFileKind::text) line += QStringLiteral(" · paths and addresses removed");
        // An image row carries its whole content as a data URL, encoded anew at each read of the
        // property; a text row leaves it empty.
        out.append(QVariantMap{{"name", f.name},
                               {"line", line},
                               {"image", f.kind == FeedbackFileKind::image},
                               {"dataUrl", f.kind == FeedbackFileKind::image
                                               ? QStringLiteral("data:image;base64,") + QString::fromLatin1(f.bytes.toBase64())
                                               : QString()}});
    }
    return out;
}

QString FeedbackSheetController::diag() {
    // Built at the first call and then kept, so preview and send show the same details.
    if (!diag_) diag_ = redactSupportText(buildDiagnostics(), redaction_);
    return *diag_;
}

QString FeedbackSheetController::proText() {
    // The provider runs at most once, which keeps the property constant as declared. Without a
    // provider the text is empty.
    if (!proText_) proText_ = redactSupportText(supportDetails_ ? supportDetails_() : QString(), redaction_);
    return *proText_;
}

FeedbackReport FeedbackSheetController::report() {
    FeedbackReport r;
    r.kind = kind_;
    // The message and contact leave the machine too, so they pass the same redaction as every other text;
    // the preview shows the result.
    r.message = redactSupportText(message_, redaction_);
    r.contact = contact_;
    QStringList details;
    if (includeBasic_) details << diag();
    if (includePro_) details << proText();
    // Basic details come before the advanced ones. With neither box ticked the optional stays
    // unset, and the JSON has no diagnostics member at all.
    if (!details.isEmpty()) r.diagnostics = details.join(QLatin1Char('\n'));
    r.nps = score_;
    r.attachments = attached_;
    return r;
}

QString FeedbackSheetController::previewText() {
    // Without a service nothing is sent: the preview is what Copy puts on the clipboard.
    if (!serviceConfigured()) return copyText();
    return report().previewJson(QString::fromLatin1(kAppVersion), QString::fromLatin1(kFeedbackPlatform),
                                QString::fromLatin1(kFeedbackBuildId));
}

void FeedbackSheetController::chooseScore(int value) {
    if (value < 0 || value > 10) return;
    // Choosing the current score again takes it back: 7 and then 7 leaves none, and score()
    // returns -1.
    if (score_ == value) score_.reset();
    else score_ = value;
    emit changed();
}

void FeedbackSheetController::addFiles(const QStringList& paths) {
    // The old error goes before any file is read. Later refusals overwrite each other, so the last
    // one is what shows.
    fileError_.clear();
    emit changed();
    for (const QString& given : paths) {
        const QUrl url(given);
        const QString path = url.isLocalFile() ? url.toLocalFile() : given;
        // Cuts after the last backslash, then after the last slash, so both styles work on every
        // platform: "C:\shots/a.png" gives "shots/a.png", then "a.png". A missing separator yields
        // -1, and adding 1 keeps the whole text.
        QString name = path.mid(path.lastIndexOf(QLatin1Char('\\')) + 1);
        name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
        const QFileInfo info(path);
        // Checked before opening, so an oversized file is not read into memory. Exactly 1,000,000
        // bytes still pass. A file that does not exist has size 0 and is refused at the open
        // below.
        if (info.size() > 1'000'000) {
            fileError_ = name + QStringLiteral(" is larger than ") + formatBytes(1'000'000) +
                         QStringLiteral(". Crop it or use a smaller screenshot.");
            continue;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            fileError_ = QStringLiteral("Could not read %1.").arg(name);
            continue;
        }
        auto checked = FeedbackFile::check(name, file.readAll(), redaction_);
        if (!checked) {
            fileError_ = checked.error();
            continue;
        }
        // Measured on the checked bytes, which are what is sent, not on the file on disk. Unlike
        // the refusals above this ends the batch: later files are not tried, and those already
        // attached stay.
        if (!FeedbackFile::fits(attached_, *checked)) {
            fileError_ = QStringLiteral("You can send up to 3 files, %1 in total.").arg(formatBytes(2'500'000));
            break;
        }
        attached_.append(*checked);
    }
    // After close() this signal is held back; the files still join the draft, and reopen() emits
    // for them.
    if (!closed_) emit changed();
}

void FeedbackSheetController::pickerFailed() {
    fileError_ = QStringLiteral("Could not open the file chooser.");
    emit changed();
}

void FeedbackSheetController::removeFile(int index) {
    if (index < 0 || index >= attached_.size()) return;
    attached_.removeAt(index);
    emit changed();
}

void FeedbackSheetController::send() {
    if (!api_ || phase_ == QLatin1String("sending") || !valid() || !contactOk()) return;
    // Set before the call, so a second send() is turned away and an outcome delivered at once is
    // not overwritten.
    phase_ = QStringLiteral("sending");
    emit changed();
    // Counted now, because files can be removed or added while the send runs.
    const int fileCount = static_cast<int>(attached_.size());
    QPointer<FeedbackSheetController> self(this);
    const int opening = opening_;
    api_->send(report(), [self, fileCount, opening](FeedbackOutcome outcome) {
        // closed_ alone is not enough. A send begun at opening 0 may answer after close() and
        // reopen(): closed_ is false again, but opening_ is 1, so the outcome is dropped.
        if (!self || self->closed_ || self->opening_ != opening) return;
        if (outcome == FeedbackOutcome::sent) {
            if (self->metrics_) self->metrics_->record(QStringLiteral("feedback_sent"));
            self->requestId_ = self->api_ ? self->api_->requestId() : std::nullopt;
            self->filesSent_ = fileCount;
        }
        self->phase_ = outcome == FeedbackOutcome::sent          ? QStringLiteral("sent")
                       : outcome == FeedbackOutcome::rateLimited ? QStringLiteral("limited")
                                                                 : QStringLiteral("failed");
        emit self->changed();
    });
}

// Contact, score and attachments have no place in this text, so changing them does not affect the
// copy note.
QString FeedbackSheetController::copyText() {
    const FeedbackReport r = report();
    QString text = feedbackKindLabel(kind_) + QStringLiteral("\n\n") + message_.trimmed();
    if (r.diagnostics) text += QStringLiteral("\n\n") + *r.diagnostics;
    return text;
}

void FeedbackSheetController::copyToClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    const QString text = copyText();
    clipboard->setText(text);
    copied_ = text;
    emit changed();
}

// Compares texts instead of clearing a flag on edits, so undoing an edit brings the note back.
QString FeedbackSheetController::copyNote() {
    // A note that outlives an edit would speak of a copy that no longer matches the message.
    return copied_ && *copied_ == copyText() ? QStringLiteral("Copied to the clipboard") : QString();
}

void FeedbackSheetController::checkStatus() {
    if (!api_ || !requestId_) return;
    QPointer<FeedbackSheetController> self(this);
    const int opening = opening_;
    api_->status(*requestId_, [self, opening](std::optional<QString> status) {
        if (!self || self->closed_ || self->opening_ != opening) return;
        self->statusText_ = status.value_or(QStringLiteral("not available right now"));
        emit self->changed();
    });
}

void FeedbackSheetController::back() {
    // From "sent" there is no way back to editing, and a running send must finish or be closed
    // first.
    if (phase_ != QLatin1String("failed") && phase_ != QLatin1String("limited")) return;
    phase_ = QStringLiteral("editing");
    emit changed();
}

void FeedbackSheetController::close() {
    closed_ = true;
    ++opening_;
    // Its outcome will be dropped, so the kept draft must not wait for it.
    if (phase_ == QLatin1String("sending")) phase_ = QStringLiteral("editing");
    emit closeRequested();
}

// opening_ keeps its new count. The phase stays too, so a failed send still shows as failed.
void FeedbackSheetController::reopen() {
    closed_ = false;
    emit changed();
}

QString FeedbackSheetController::thankYouText() const {
    QString text;
    if (filesSent_ == 0 && !requestId_) {
        text = QStringLiteral("Your feedback was sent. We read every message. It was not linked to any account, and it "
                              "does not sign you up for anything.");
    } else if (filesSent_ == 0) {
        text = QStringLiteral("Your feedback was sent. Request ID: ") + *requestId_ + QLatin1Char('.');
    } else {
        // The sentence is left without its full stop, because each piece added below begins with
        // one. Two files and no ID give "Your feedback and 2 files were sent. Only what you chose
        // was sent."
        text = QStringLiteral("Your feedback and %1 %2 were sent")
                   .arg(filesSent_)
                   .arg(filesSent_ == 1 ? QStringLiteral("file") : QStringLiteral("files"));
        if (requestId_) text += QStringLiteral(". Request ID: ") + *requestId_;
        text += QStringLiteral(". Only what you chose was sent. Files are read by a person and are deleted after 180 days.");
    }
    if (requestId_ && statusText_) text += QStringLiteral(" Status: ") + *statusText_ + QLatin1Char('.');
    return text;
}

}  // namespace vorn
