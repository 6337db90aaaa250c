/*
 * Turns the error numbers of two systems into one set of kinds, and a kind into its fixed name.
 * Both classifiers are switches over constants that read neither errno nor the last Win32 error
 * themselves, so a caller has to save the number straight after the failing call and pass it in. A
 * number that has no case ends as Uncategorized, so classifying never fails. The names come from a
 * table indexed by the enumerator's value, which ties this code to the order of IoKind in the
 * header.
 */
#include "os/io_error.h"

#include <array>
#include <cerrno>

namespace vorn::os {
namespace {

// Each name sits at the position of its enumerator: CrossesDevices has the value 31 and is the
// 32nd entry. A kind inserted into the enum needs its name at the same place here and a higher
// kIoKindCount. An entry too many does not compile, but one too few only leaves an empty name at
// the end.
constexpr std::array<std::string_view, kIoKindCount> kNames = {
    "NotFound",           "PermissionDenied",    "ConnectionRefused",  "ConnectionReset",
    "HostUnreachable",    "NetworkUnreachable",  "ConnectionAborted",  "NotConnected",
    "AddrInUse",          "AddrNotAvailable",    "NetworkDown",        "BrokenPipe",
    "AlreadyExists",      "WouldBlock",          "NotADirectory",      "IsADirectory",
    "DirectoryNotEmpty",  "ReadOnlyFilesystem",  "FilesystemLoop",     "StaleNetworkFileHandle",
    "InvalidInput",       "InvalidData",         "TimedOut",           "WriteZero",
    "StorageFull",        "NotSeekable",         "QuotaExceeded",      "FileTooLarge",
    "ResourceBusy",       "ExecutableFileBusy",  "Deadlock",           "CrossesDevices",
    "TooManyLinks",       "InvalidFilename",     "ArgumentListTooLong", "Interrupted",
    "Unsupported",        "UnexpectedEof",       "OutOfMemory",        "InProgress",
    "TooManyOpenFiles",   "InputOutputError",    "Other",              "Uncategorized",
};

}  // namespace

std::string_view io_kind_name(IoKind kind) {
    // A negative value becomes a huge index in this cast, so the single comparison below catches
    // values out of range on either side.
    auto index = static_cast<std::size_t>(kind);
    return index < kNames.size() ? kNames[index] : "Uncategorized";
}

IoKind io_kind_from_errno(int error) {
    switch (error) {
        case ENOENT: return IoKind::NotFound;
        case EACCES:
        // EPERM and EACCES share a kind, so a caller that must tell them apart needs the errno
        // itself.
        case EPERM: return IoKind::PermissionDenied;
        case EEXIST: return IoKind::AlreadyExists;
        case ENOTDIR: return IoKind::NotADirectory;
        case EISDIR: return IoKind::IsADirectory;
        case ENOTEMPTY: return IoKind::DirectoryNotEmpty;
        case EROFS: return IoKind::ReadOnlyFilesystem;
        case ELOOP: return IoKind::FilesystemLoop;
        case EINVAL: return IoKind::InvalidInput;
        case ENOSPC: return IoKind::StorageFull;
        case ESPIPE: return IoKind::NotSeekable;
        case EFBIG: return IoKind::FileTooLarge;
        case EBUSY: return IoKind::ResourceBusy;
        case EDEADLK: return IoKind::Deadlock;
        case EXDEV: return IoKind::CrossesDevices;
        case EMLINK: return IoKind::TooManyLinks;
        case ENAMETOOLONG: return IoKind::InvalidFilename;
        case E2BIG: return IoKind::ArgumentListTooLong;
        case EINTR: return IoKind::Interrupted;
        case ENOSYS: return IoKind::Unsupported;
        case ENOMEM: return IoKind::OutOfMemory;
        case EMFILE:
        case ENFILE: return IoKind::TooManyOpenFiles;
        case EIO: return IoKind::InputOutputError;
        case EPIPE: return IoKind::BrokenPipe;
        case EAGAIN: return IoKind::WouldBlock;
#if defined(EWOULDBLOCK) && EWOULDBLOCK != EAGAIN
        // Compiled only where the two values differ. On Linux they are equal, and a second case
        // label of the same value would not compile.
        case EWOULDBLOCK: return IoKind::WouldBlock;
#endif
#ifdef ECONNREFUSED
        // The test for ECONNREFUSED stands for the whole group: a platform that defines it must
        // define the other ten constants too.
        case ECONNREFUSED: return IoKind::ConnectionRefused;
        case ECONNRESET: return IoKind::ConnectionReset;
        case EHOSTUNREACH: return IoKind::HostUnreachable;
        case ENETUNREACH: return IoKind::NetworkUnreachable;
        case ECONNABORTED: return IoKind::ConnectionAborted;
        case ENOTCONN: return IoKind::NotConnected;
        case EADDRINUSE: return IoKind::AddrInUse;
        case EADDRNOTAVAIL: return IoKind::AddrNotAvailable;
        case ENETDOWN: return IoKind::NetworkDown;
        case ETIMEDOUT: return IoKind::TimedOut;
        case EINPROGRESS: return IoKind::InProgress;
#endif
#ifdef ETXTBSY
        case ETXTBSY: return IoKind::ExecutableFileBusy;
#endif
#ifdef ESTALE
        case ESTALE: return IoKind::StaleNetworkFileHandle;
#endif
#ifdef EDQUOT
        case EDQUOT: return IoKind::QuotaExceeded;
#endif
        // Zero lands here as well, so Uncategorized does not prove that a call failed.
        default: return IoKind::Uncategorized;
    }
}

// The codes are written as numbers so that this compiles without the Windows headers. They must
// not be mixed with errno values: 5 is access denied here, while on Linux errno 5 is EIO, an
// InputOutputError.
IoKind io_kind_from_win32(std::uint32_t code) {
    switch (code) {
        case 2:     // ERROR_FILE_NOT_FOUND
        case 3:     // ERROR_PATH_NOT_FOUND
        case 15:    // ERROR_INVALID_DRIVE
        case 161:   // ERROR_BAD_PATHNAME
            return IoKind::NotFound;
        case 5:     // ERROR_ACCESS_DENIED
        case 1314:  // ERROR_PRIVILEGE_NOT_HELD
            return IoKind::PermissionDenied;
        case 17: return IoKind::CrossesDevices;      // ERROR_NOT_SAME_DEVICE
        case 19: return IoKind::ReadOnlyFilesystem;  // ERROR_WRITE_PROTECT
        case 80:    // ERROR_FILE_EXISTS
        case 183:   // ERROR_ALREADY_EXISTS
            return IoKind::AlreadyExists;
        case 39:    // ERROR_HANDLE_DISK_FULL
        case 112:   // ERROR_DISK_FULL
            return IoKind::StorageFull;
        case 145: return IoKind::DirectoryNotEmpty;  // ERROR_DIR_NOT_EMPTY
        case 267: return IoKind::NotADirectory;      // ERROR_DIRECTORY
        case 123:   // ERROR_INVALID_NAME
        case 206:   // ERROR_FILENAME_EXCED_RANGE
            return IoKind::InvalidFilename;
        case 8:     // ERROR_NOT_ENOUGH_MEMORY
        case 14:    // ERROR_OUTOFMEMORY
            return IoKind::OutOfMemory;
        case 1:     // ERROR_INVALID_FUNCTION
        case 50:    // ERROR_NOT_SUPPORTED
            return IoKind::Unsupported;
        case 87: return IoKind::InvalidInput;        // ERROR_INVALID_PARAMETER
        case 4: return IoKind::TooManyOpenFiles;     // ERROR_TOO_MANY_OPEN_FILES
        case 109: return IoKind::BrokenPipe;         // ERROR_BROKEN_PIPE
        case 258:   // WAIT_TIMEOUT
        case 1460:  // ERROR_TIMEOUT
            return IoKind::TimedOut;
        case 223: return IoKind::FileTooLarge;       // ERROR_FILE_TOO_LARGE
        case 1142: return IoKind::TooManyLinks;      // ERROR_TOO_MANY_LINKS
        case 1816: return IoKind::QuotaExceeded;     // ERROR_NOT_ENOUGH_QUOTA
        case 1921: return IoKind::FilesystemLoop;    // ERROR_CANT_RESOLVE_FILENAME
        case 1117: return IoKind::InputOutputError;  // ERROR_IO_DEVICE
        // A cancelled operation gets the same kind as EINTR, although the two arise differently.
        case 995: return IoKind::Interrupted;        // ERROR_OPERATION_ABORTED
        case 997: return IoKind::InProgress;         // ERROR_IO_PENDING
        default: return IoKind::Uncategorized;       // ERROR_SHARING_VIOLATION (32) among them
    }
}

}  // namespace vorn::os
