// The kinds of a failed file operation, with their fixed names, classified from POSIX errno values and from
// Win32 error codes. Both classifiers are pure functions of a number, so either can be used (and tested) on
// any platform. Safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vorn::os {

enum class IoKind {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    HostUnreachable,
    NetworkUnreachable,
    ConnectionAborted,
    NotConnected,
    AddrInUse,
    AddrNotAvailable,
    NetworkDown,
    BrokenPipe,
    AlreadyExists,
    WouldBlock,
    NotADirectory,
    IsADirectory,
    DirectoryNotEmpty,
    ReadOnlyFilesystem,
    FilesystemLoop,
    StaleNetworkFileHandle,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    StorageFull,
    NotSeekable,
    QuotaExceeded,
    FileTooLarge,
    ResourceBusy,
    ExecutableFileBusy,
    Deadlock,
    CrossesDevices,
    TooManyLinks,
    InvalidFilename,
    ArgumentListTooLong,
    Interrupted,
    Unsupported,
    UnexpectedEof,
    OutOfMemory,
    InProgress,
    TooManyOpenFiles,
    InputOutputError,
    Other,
    Uncategorized,
};

inline constexpr int kIoKindCount = 44;

// "NotFound", "CrossesDevices", …: the kind's fixed name.
std::string_view io_kind_name(IoKind kind);

// An errno value's kind; values without a class of their own are Uncategorized.
IoKind io_kind_from_errno(int error);
// A Win32 error code's kind; a sharing violation and every code without a class of its own are Uncategorized.
IoKind io_kind_from_win32(std::uint32_t code);

// A failed file operation: its kind and the system's own text.
struct IoError {
    IoKind kind = IoKind::Other;
    std::string message;
};

// The current errno (POSIX) or GetLastError (Windows) with the system's text.
IoError last_io_error();

}  // namespace vorn::os
