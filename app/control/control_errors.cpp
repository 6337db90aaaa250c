/*
 * Turns the failure of a control request into one plain sentence for the user and keeps the
 * engine's own words apart as detail. describeControlError unwraps the exception and sorts it by
 * type, handing a ControlException to describeControl, which goes by its code. itemReasonSentence
 * does the same job for the reason word of a single item. Both paths lead to ioSentence when the
 * reason starts with "io:" and names a failed file operation. The only state is two lookup tables
 * and one pattern, each built on first use and constant afterwards.
 */
#include "control/control_errors.h"

#include <QHash>
#include <QRegularExpression>
#include <QUnhandledException>

#include "engine/engine_errors.h"

namespace vorn {
namespace {

// Declared ahead because recordsSentence calls it, while its long table stands after
// describeControl.
QString ioSentence(const QString& kind);

// An undo or emptying that changed nothing because Vorn's record of the run could not be written.
QString recordsSentence(const QString& kind) {
    // This text ends with a space and the closing text begins with one, so the sentence put
    // between them must bring no spaces of its own.
    const QString lead = QStringLiteral("Vorn could not write its record of this clean-up, so it changed nothing. ");
    const QString safe = QStringLiteral(" Your files are still safe in the holding folder.");
    // Caught before ioSentence, whose text for this kind speaks of an item Vorn leaves alone. Here
    // the file with two names is Vorn's own record, and the user can do something about it.
    if (kind == QLatin1String("TooManyLinks"))
        return lead +
               QStringLiteral("The record has a second name, as when a backup or snapshot tool links Vorn's data "
                              "folder, and Vorn never writes to a file with two names. Remove the snapshot's copy, "
                              "then try again.") +
               safe;
    // With kind "StorageFull" the middle part is "The disk is full." and the promise about the
    // holding folder follows it. An unknown kind still gives three whole sentences, because
    // ioSentence has a fallback.
    return lead + ioSentence(kind) + safe;
}

// A sentence per code; the engine's own words (which may name an operation, a path or a machine word) are
// detail, never the sentence.
QString describeControl(const ControlException& e) {
    // The code alone picks the sentence; only "io" also looks at the reason. Codes are compared in
    // full and with case, so one that is spelled differently ends at the last return.
    const QString& code = e.code();
    if (code == QLatin1String("stale"))
        return QStringLiteral("The files or apps changed since Vorn looked, so nothing was changed. Look again to continue.");
    if (code == QLatin1String("not_approved"))
        return QStringLiteral("That approval is no longer valid (it expired or does not match), so nothing was changed. Review and approve again.");
    if (code == QLatin1String("blocked"))
        return QStringLiteral("Vorn refused this because it is a protected item. Nothing was changed.");
    if (code == QLatin1String("unsupported"))
        return QStringLiteral("This computer or this build of Vorn cannot do that. Nothing was changed.");
    // Equality is tested and not a prefix, so the "unsupported" test above does not catch this
    // longer code.
    if (code == QLatin1String("unsupported_platform"))
        return QStringLiteral("This version of Vorn for Windows cannot do that yet. Nothing was changed.");
    if (code == QLatin1String("unknown_op"))
        return QStringLiteral("This version of Vorn cannot do that. Nothing was changed.");
    if (code == QLatin1String("busy"))
        return QStringLiteral("Another Vorn window is changing files right now. Nothing was changed. Try again in a moment.");
    if (code == QLatin1String("not_implemented"))
        return QStringLiteral("That part of Vorn is not available in this build yet. Nothing was changed.");
    if (code == QLatin1String("measurement_failed"))
        return QStringLiteral("Vorn could not take the measurement it needed, so it changed nothing.");
    if (code == QLatin1String("bad_request"))
        return QStringLiteral("Vorn could not use that request. Nothing was changed.");
    // Must stand before the plain "io" test, which would otherwise take these failures too. mid(3)
    // drops the three characters of "io:", so the reason "io:StorageFull" arrives as
    // "StorageFull". A bare "io:" gives an empty kind and ends in ioSentence's fallback.
    if (code == QLatin1String("io") && e.reason().startsWith(QLatin1String("io:")))
        return recordsSentence(e.reason().mid(3));
    // An "io" without such a reason does not tell how far the work got, so the sentence points to
    // the results instead of promising that nothing changed. The null reply that callNative words
    // as an error lands here, as it carries no reason.
    if (code == QLatin1String("io"))
        return QStringLiteral("Vorn could not read or write what it needed. Nothing was changed unless a result above says so.");
    // Codes without a sentence above land here, including ones GamerController words for itself,
    // such as "verify_failed". What such a code means for the user's files is not known at this
    // point, hence the careful wording.
    return QStringLiteral("Something went wrong and Vorn could not say what. Nothing was changed unless a result above says so.");
}

// "io:" and a kind name: the failure of one file operation.
QString ioSentence(const QString& kind) {
    // Every kind the engine names, so none is met by the catch-all below.
    static const QHash<QString, QString> byKind = {
        {"NotFound", "It is no longer there."},
        {"PermissionDenied", "Windows denied Vorn access to it."},
        {"AlreadyExists", "Something else took its place at the last moment, and Vorn never overwrites a file."},
        {"CrossesDevices", "It is on another drive than Vorn's holding folder, so it cannot be moved there."},
        {"ResourceBusy", "Another program is using it."},
        {"ExecutableFileBusy", "Another program is using it."},
        {"Uncategorized", "Another program may be using it."},
        {"StorageFull", "The disk is full."},
        {"QuotaExceeded", "The disk is full."},
        {"ReadOnlyFilesystem", "Its drive cannot be written to."},
        {"InvalidFilename", "Its name is too long for Windows to move it."},
        {"DirectoryNotEmpty", "Its folder was not empty."},
        {"NotADirectory", "A folder on its way is now a file."},
        {"FilesystemLoop", "Its folder leads back into itself."},
        {"Interrupted", "The operation was interrupted."},
        {"TooManyLinks", "It has a second name (a hard link), so Vorn does not change it in place."},
        {"IsADirectory", "A folder stands where a file was expected."},
        {"InvalidInput", "Something other than a plain file or folder stands at its name."},
        {"InvalidData", "Windows found its contents unreadable."},
        {"FileTooLarge", "It is too large for its drive."},
        {"WriteZero", "Its drive stopped taking data."},
        {"UnexpectedEof", "It ended sooner than it should."},
        {"NotSeekable", "It is not a plain file."},
        {"InputOutputError", "Its drive reported an error reading or writing it."},
        {"TimedOut", "Its drive took too long to answer."},
        {"WouldBlock", "Its drive was not ready. Try again in a moment."},
        {"InProgress", "Windows was still busy with it. Try again in a moment."},
        {"Deadlock", "Another program holds a lock on it."},
        {"TooManyOpenFiles", "Too many files are open on this computer right now. Try again in a moment."},
        {"OutOfMemory", "This computer ran short of memory."},
        {"Unsupported", "Its drive does not support this."},
        {"ArgumentListTooLong", "Its path is too long for Windows."},
        {"StaleNetworkFileHandle", "The network drive it is on lost track of it."},
        {"ConnectionRefused", "The network drive it is on did not answer."},
        {"ConnectionReset", "The network drive it is on did not answer."},
        {"ConnectionAborted", "The network drive it is on did not answer."},
        {"NotConnected", "The network drive it is on did not answer."},
        {"HostUnreachable", "The network drive it is on cannot be reached."},
        {"NetworkUnreachable", "The network drive it is on cannot be reached."},
        {"NetworkDown", "The network drive it is on cannot be reached."},
        {"AddrInUse", "The network drive it is on did not answer."},
        {"AddrNotAvailable", "The network drive it is on cannot be reached."},
        {"BrokenPipe", "The connection to its drive was lost."},
        {"Other", "Windows refused this file operation."},
    };
    // An empty or unknown kind gets this general sentence, so the engine's kind name does not
    // reach the user. The lookup minds case: "notfound" would miss the entry "NotFound".
    return byKind.value(kind, QStringLiteral("Windows could not do this file operation."));
}

}  // namespace

// Works in three steps: an "io:" word goes to ioSentence, a known word takes its sentence from the
// table, and the rest is hidden or shown depending on its shape.
QString itemReasonSentence(const QString& reason) {
    // A new reason word needs an entry here. Until it has one, a word with underscores shows only
    // the general sentence near the end of this function.
    static const QHash<QString, QString> byWord = {
        // What a preview, a move or an emptying re-checks.
        {"missing", "It is no longer there: it was moved, renamed or deleted since the scan."},
        {"changed_since_plan", "It changed since the scan, so Vorn left it alone. Scan again to include it."},
        {"unreadable", "Vorn could not read it."},
        {"symlink", "It is a link to another place, and Vorn never follows links."},
        {"path_not_canonical", "Its path leads somewhere other than it reads, so Vorn left it alone."},
        {"outside_allowed_roots", "It is outside the places this clean-up may touch."},
        {"cross_volume", "It is on another drive than Vorn's holding folder, so it cannot be moved there."},
        {"not_absolute", "Vorn could not use its path safely, so it left it alone."},
        {"path_traversal", "Vorn could not use its path safely, so it left it alone."},
        {"embedded_nul", "Vorn could not use its path safely, so it left it alone."},
        {"non_utf8_path", "Its name holds characters Vorn cannot read safely, so it left it alone."},
        {"unresolvable", "Vorn could not work out where its path leads, so it left it alone."},
        {"root_dir", "It is the top of a drive, which Vorn never touches."},
        {"system_path", "It is a system location, which Vorn never touches."},
        {"home_dir", "It is your home folder itself, which Vorn never moves."},
        {"vorn_data_dir", "It holds Vorn's own data, which Vorn never moves."},
        {"vorn_itself", "It is part of Vorn itself."},
        {"library_path", "It is a protected folder of your user profile."},
        {"protected_location", "It is in a protected place, such as Documents, Desktop or AppData\\Roaming."},
        {"media_library", "It is inside a photo or music library."},
        {"app_bundle", "It is inside an app."},
        {"unknown_item", "It is no longer part of this scan or run."},
        {"unknown_category", "Its kind of item is not known to this version of Vorn."},
        {"would_remove_every_copy", "Every copy of this file was picked; one copy must stay."},
        {"no_surviving_copy", "The copy that would stay is gone or changed, so this one stays too."},
        {"recently_modified", "It changed recently, so Vorn left it alone."},
        {"entry_budget", "It holds too many files to measure, so Vorn left it alone."},
        {"depth_budget", "Its folders go too deep to measure, so Vorn left it alone."},
        {"permission_denied", "Windows denied Vorn access to it."},
        {"unverifiable_size", "Vorn could not measure it completely."},
        {"interrupted_before_move", "The move stopped before this item was moved."},
        // The folders a category looks in.
        {"missing_root", "The folder it was in is gone."},
        {"symlink_root", "The folder it was in is now a link, and Vorn never follows links."},
        {"root_not_canonical", "The folder it was in leads somewhere other than it reads."},
        {"root_outside_home", "The folder it was in is outside your home folder."},
        {"not_a_directory", "The folder it was in is now a file."},
        {"no_roots", "None of the folders of its kind can be used now."},
        // Apps.
        {"app_running", "The app is running. Quit it first."},
        {"app_not_moved", "The app itself could not be moved, so its leftovers stayed."},
        {"app_not_movable", "This app cannot be moved."},
        {"apple_app", "It is part of the system."},
        {"not_an_app", "It is not an app."},
        {"unreadable_bundle", "Vorn could not read which app it is."},
        // Undo and emptying.
        {"already_restored", "It was already put back."},
        {"not_in_trash", "It is no longer in the holding folder."},
        {"trash_unavailable", "Vorn's holding folder is missing or is not a plain folder."},
        {"changed_in_trash", "It changed in the holding folder, so Vorn left it there."},
        {"original_path_exists", "Something else is now at its old place, and Vorn never overwrites a file."},
        {"restore_parent_outside_root", "Its old folder is no longer a place Vorn may put files back into."},
        {"damaged_journal", "The record of this item is damaged."},
    };
    // Trimmed first, so that stray spaces neither hide the "io:" prefix nor make the lookup miss:
    // " io:TimedOut " still reaches ioSentence as "TimedOut".
    const QString word = reason.trimmed();
    // Without this step a kind such as "io:TimedOut" would miss the table and, because of its
    // colon and capitals, the machine-word pattern as well, and the user would see it raw.
    if (word.startsWith(QLatin1String("io:"))) return ioSentence(word.mid(3));
    // One search serves both the test and the value. A missing key gives cend(), which must not be
    // dereferenced.
    const auto it = byWord.constFind(word);
    if (it != byWord.cend()) return *it;
    // A word this build does not know is not shown; free text from the engine is.
    static const QRegularExpression machineWord(QStringLiteral("^[a-z0-9]+(_[a-z0-9]+)+$"));
    // The pattern needs the whole word to be small letters or digits in two or more parts joined
    // by underscores. So "disk_vanished" gets the general sentence, while "Access is denied." is
    // returned as it stands. The empty test keeps a blank from being shown.
    if (word.isEmpty() || machineWord.match(word).hasMatch()) return QStringLiteral("Vorn could not handle it.");
    return word;
}

// An exception_ptr can only be looked into by throwing it again, so the handlers do the sorting.
// Only a ControlException yields text, if need be from inside a wrapper; other types give an empty
// string.
QString controlErrorDetail(const std::exception_ptr& error) {
    try {
        // Rethrowing a null pointer is undefined, so a null one skips the block and ends at the
        // empty return below.
        if (error) std::rethrow_exception(error);
    } catch (const ControlException& e) {
        const QString m = e.message().trimmed();
        // A code without a message is not offered as detail, so an empty result tells the caller
        // there is nothing to show.
        if (m.isEmpty()) return {};
        // The message "disk gone" with code "io" gives "disk gone (io)".
        return m + QStringLiteral(" (") + e.code() + u')';
    } catch (const QUnhandledException& e) {
        // Qt futures wrap an exception that does not derive from QException in a
        // QUnhandledException. The original inside holds the answer, so the function runs again on
        // it; an empty wrapper falls through to the last return.
        if (e.exception()) return controlErrorDetail(e.exception());
    } catch (...) {
    }
    return {};
}

// Unwraps in the same way as controlErrorDetail. The two have to stay alike, or the sentence and
// the detail under it could speak of different failures.
QString describeControlError(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const ControlException& e) {
        return describeControl(e);
    } catch (const FormatError&) {
        // The reply could not be understood, so what the engine did is not known here and the
        // sentence leaves that open.
        return QStringLiteral("Vorn could not read the reply from its engine. Nothing was changed unless a result above says so.");
    } catch (const ReplyTypeError&) {
        return QStringLiteral("Vorn could not read the reply from its engine. Nothing was changed unless a result above says so.");
    } catch (const QUnhandledException& e) {
        if (e.exception()) return describeControlError(e.exception());
    } catch (...) {
    }
    // Reached for a null pointer, an empty wrapper and exception types without a handler of their
    // own, so the caller has a sentence to show in these cases too.
    return QStringLiteral("Something unexpected went wrong. Nothing was changed unless a result above says so.");
}

}  // namespace vorn
