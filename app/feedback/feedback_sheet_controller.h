// The state of the feedback sheet: the form, the attached files, the phase of a send and its outcome. It
// outlives a closed sheet, so a draft closed by Escape or a click outside is there at the next opening; the
// home drops it once a message was sent. An outcome that arrives after the close changes nothing and counts
// nothing. UI thread.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "feedback/feedback_report.h"
#include "feedback/http_feedback_api.h"
#include "feedback/redaction.h"

namespace vorn {

class BetaMetrics;

class FeedbackSheetController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the app")
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    Q_PROPERTY(int kind READ kindIndex WRITE setKindIndex NOTIFY changed)
    Q_PROPERTY(QString message READ message WRITE setMessage NOTIFY changed)
    Q_PROPERTY(QString contact READ contact WRITE setContact NOTIFY changed)
    Q_PROPERTY(bool includeBasic READ includeBasic WRITE setIncludeBasic NOTIFY changed)
    Q_PROPERTY(bool includePro READ includePro WRITE setIncludePro NOTIFY changed)
    Q_PROPERTY(bool previewOpen READ previewOpen WRITE setPreviewOpen NOTIFY changed)
    Q_PROPERTY(int score READ score NOTIFY changed)
    Q_PROPERTY(QVariantList files READ files NOTIFY changed)
    Q_PROPERTY(QString fileError READ fileError NOTIFY changed)
    Q_PROPERTY(bool valid READ valid NOTIFY changed)
    Q_PROPERTY(bool contactOk READ contactOk NOTIFY changed)
    Q_PROPERTY(bool canAddFiles READ canAddFiles NOTIFY changed)
    Q_PROPERTY(QString proText READ proText CONSTANT)
    Q_PROPERTY(QString previewText READ previewText NOTIFY changed)
    Q_PROPERTY(QString thankYouText READ thankYouText NOTIFY changed)
    Q_PROPERTY(bool hasRequestId READ hasRequestId NOTIFY changed)
    // "Copied to the clipboard" while the clipboard holds what Copy would copy now; empty otherwise.
    Q_PROPERTY(QString copyNote READ copyNote NOTIFY changed)
    // False when this build has no service to send to: the sheet offers no Send.
    Q_PROPERTY(bool serviceConfigured READ serviceConfigured CONSTANT)

public:
    using ProvideSupport = std::function<QString()>;

    FeedbackSheetController(HttpFeedbackApi* api, BetaMetrics* metrics, RedactionContext redaction,
                            ProvideSupport supportDetails, QObject* parent = nullptr);

    QString phase() const { return phase_; }
    int kindIndex() const { return static_cast<int>(kind_); }
    void setKindIndex(int index);
    QString message() const { return message_; }
    void setMessage(const QString& text);
    QString contact() const { return contact_; }
    void setContact(const QString& text);
    bool includeBasic() const { return includeBasic_; }
    void setIncludeBasic(bool on);
    bool includePro() const { return includePro_; }
    void setIncludePro(bool on);
    bool previewOpen() const { return previewOpen_; }
    void setPreviewOpen(bool open);
    int score() const { return score_.value_or(-1); }
    QVariantList files() const;
    QString fileError() const { return fileError_; }
    bool valid() const { return message_.trimmed().size() >= 3; }
    bool contactOk() const;
    bool canAddFiles() const { return attached_.size() < 3; }
    QString diag();
    QString proText();
    // The body that Send would post, attachments shown by name and size; without a service, what Copy copies.
    QString previewText();
    QString thankYouText() const;
    bool hasRequestId() const { return requestId_.has_value(); }

    // The report as Send would post it: the message and contact redacted, details as ticked.
    FeedbackReport report();

    Q_INVOKABLE void chooseScore(int value);
    // Files chosen in the picker, in its order (local paths or file URLs).
    Q_INVOKABLE void addFiles(const QStringList& paths);
    Q_INVOKABLE void pickerFailed();
    Q_INVOKABLE void removeFile(int index);
    bool serviceConfigured() const { return api_ && api_->configured(); }
    Q_INVOKABLE void send();
    Q_INVOKABLE QString copyText();
    Q_INVOKABLE void copyToClipboard();
    QString copyNote();
    Q_INVOKABLE void checkStatus();
    Q_INVOKABLE void back();
    // The sheet has closed: later outcomes are dropped. A send still running goes back to editing.
    Q_INVOKABLE void close();
    // The sheet opens again over this state.
    void reopen();
    // Nothing of this state is worth keeping for the next opening: a message went out.
    bool finished() const { return phase_ == QLatin1String("sent"); }

signals:
    void changed();
    void closeRequested();

private:
    QPointer<HttpFeedbackApi> api_;
    BetaMetrics* metrics_;
    RedactionContext redaction_;
    ProvideSupport supportDetails_;
    bool closed_ = false;
    int opening_ = 0;  // counts the closes, so an outcome of an earlier opening is known
    QString phase_ = QStringLiteral("editing");
    FeedbackKind kind_ = FeedbackKind::problem;
    QString message_, contact_;
    bool includeBasic_ = false, includePro_ = false, previewOpen_ = false;
    std::optional<int> score_;
    QList<FeedbackFile> attached_;
    QString fileError_;
    int filesSent_ = 0;
    std::optional<QString> requestId_;
    std::optional<QString> statusText_;
    std::optional<QString> diag_, proText_;
    std::optional<QString> copied_;  // the text the last copy put on the clipboard
};

}  // namespace vorn
