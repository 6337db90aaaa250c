// The app's error types for calls into the engine library. Every one of them can cross a QtConcurrent worker
// (they derive from QException) and has a text form, the text that error screens and test lines show.
#pragma once

#include <QException>
#include <QString>

namespace vorn {

// Base of every error the app raises on its own: a text form, copyable across threads.
class VornError : public QException {
public:
    explicit VornError(QString message) : message_(std::move(message)) {}
    const QString& message() const { return message_; }
    virtual QString text() const { return message_; }
    const char* what() const noexcept override;
    void raise() const override { throw *this; }
    VornError* clone() const override { return new VornError(*this); }

private:
    QString message_;
    mutable QByteArray what_;
};

// The loader's own errors: the library file cannot be found, opened or lacks an export. Its text is the
// message unchanged.
class LoaderError : public VornError {
public:
    using VornError::VornError;
    void raise() const override { throw *this; }
    LoaderError* clone() const override { return new LoaderError(*this); }
};

// A reply value of another JSON type than the reader needs (the type error of a plain cast).
class ReplyTypeError : public VornError {
public:
    using VornError::VornError;
    void raise() const override { throw *this; }
    ReplyTypeError* clone() const override { return new ReplyTypeError(*this); }
};

// Text from the engine that is not valid UTF-8 or not JSON (the decoder's error).
class FormatError : public VornError {
public:
    using VornError::VornError;
    void raise() const override { throw *this; }
    FormatError* clone() const override { return new FormatError(*this); }
};

// A file-system failure met while the app looks after its own files.
class FileSystemError : public VornError {
public:
    using VornError::VornError;
    void raise() const override { throw *this; }
    FileSystemError* clone() const override { return new FileSystemError(*this); }
};

// A failed native call of the diagnostics plane; text form "EngineException: " + message.
class EngineException : public VornError {
public:
    using VornError::VornError;
    QString text() const override { return QStringLiteral("EngineException: ") + message(); }
    void raise() const override { throw *this; }
    EngineException* clone() const override { return new EngineException(*this); }
};

// A failed history call; same text form as EngineException.
class HistoryException : public EngineException {
public:
    using EngineException::EngineException;
    // With the engine's word for a file of the history it refused ("second_name", "link", "not_a_file",
    // "read_only").
    HistoryException(QString message, QString refused) : EngineException(std::move(message)), refused_(std::move(refused)) {}
    const QString& refused() const { return refused_; }
    void raise() const override { throw *this; }
    HistoryException* clone() const override { return new HistoryException(*this); }

private:
    QString refused_;
};

// A failed control request: a snake_case code and a message; text form "<message> (<code>)".
class ControlException : public VornError {
public:
    ControlException(QString code, QString message, QString reason = {})
        : VornError(std::move(message)), code_(std::move(code)), reason_(std::move(reason)) {}
    const QString& code() const { return code_; }
    // The engine's word for why ("io:TooManyLinks"), when it gave one beside the code.
    const QString& reason() const { return reason_; }
    bool isStale() const { return code_ == QLatin1String("stale"); }
    QString text() const override { return message() + QStringLiteral(" (") + code_ + QStringLiteral(")"); }
    void raise() const override { throw *this; }
    ControlException* clone() const override { return new ControlException(*this); }

private:
    QString code_;
    QString reason_;
};

// The text form of any error caught as an exception pointer.
QString errorText(const std::exception_ptr& error);

}  // namespace vorn
