#pragma once
// The file layer: Win32-shaped file calls over the Linux file system. Paths come
// in the modules' backslash form; every component is matched without regard to
// case. A handle is pointer-sized; the invalid handle is -1.
//
// Finding a name: a path is "absolute" when it starts with a separator ("\" or
// "/"); every other name is looked up under the current folder first and then
// under the data folder opened with qorOpenFolder. The name of exactly its
// spelling is looked for in each of those folders first; only when none holds
// it does a component match the first entry (in byte order) of its folder that
// agrees without regard to case (its exact spelling still first), so a case
// variant in a folder searched earlier never stands in for the name itself in
// a later one. Every search of the layer keeps that order over all of its
// folders. "." and ".." keep their usual meaning. Names of QOR_FILEIO_MAX_NAME characters or more are refused.
// A new file whose folders already exist under another spelling is created in
// those folders; an existing file of that name (any case) is reused.
#include <cstddef>
#include "qor/platform/types.h"

// Longest name the layer accepts, terminator excluded (the system's limit).
#define QOR_FILEIO_MAX_NAME 4095

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u
#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010u
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

// Makes folder (resolved like any name) the data folder: relative names not found
// under the current folder are looked up there. A folder that does not exist is
// kept as written and found again once it appears; null or "" closes the folder.
QORPLATFORM_API void qorOpenFolder(const char* folder);
QORPLATFORM_API void qorCloseFolder();
QORPLATFORM_API HANDLE qorCreateFile(const char* name, DWORD access, DWORD share, void* security,
                                     DWORD disposition, DWORD flags, HANDLE templateFile);
// A handle opened for reading only, on a regular file, serves small reads
// from a read-ahead block of up to 256 KB; its position behaves as without
// one. Any write through the layer (qorWriteFile on any handle, an open for
// writing, the end of a save) makes every such handle drop the bytes it holds
// at its next read, so a read never returns bytes older than a write made
// through the layer; a write made around it (straight to a descriptor, by
// another process) is not seen in bytes already held. Hence a program that
// writes often while it reads many files pays a refill of each reading
// handle's block after every write.
QORPLATFORM_API BOOL qorReadFile(HANDLE file, void* buffer, DWORD count, DWORD* done, void* overlapped);
QORPLATFORM_API BOOL qorWriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* done, void* overlapped);
QORPLATFORM_API BOOL qorCloseHandle(HANDLE file);
QORPLATFORM_API DWORD qorSetFilePointer(HANDLE file, LONG distance, LONG* high, DWORD method);
QORPLATFORM_API DWORD qorGetFileSize(HANDLE file, DWORD* high);
QORPLATFORM_API DWORD qorGetFileAttributes(const char* name);
// Looks for name (plus extension when the name's last component has none) in each
// folder of the ";"-separated list in turn, first with exactly its spelling in
// every folder, then in any letter case (qorFileIO_Search); a null or empty
// list searches the current folder and then the data folder; an absolute name
// is tested alone. Folders are not found as files. On
// success writes the absolute path in backslash form into buffer (length
// characters, terminator included), points *filePart at its last component when
// filePart is not null, and returns the path's length. Returns 0 when nothing is
// found or the path does not fit (buffer then holds "").
QORPLATFORM_API DWORD qorSearchPath(const char* folders, const char* name, const char* extension, DWORD length,
                                    char* buffer, char** filePart);
// The names qorSearchPath tries, in its order: name, plus extension when the
// name's last component has none, under each non-empty folder of the
// ";"-separated list (joined with "\\" unless the folder ends in a separator),
// or alone when it is absolute or the list is null or empty. Calls
// candidate(path, context) for each until one returns true (the path is valid
// during the call); returns true then, false when none did or name is null,
// empty or longer than QOR_FILEIO_MAX_NAME characters (nothing is called).
typedef bool (*QorSearchCandidateCallback)(const char* path, void* context);
QORPLATFORM_API bool qorFileIO_SearchCandidates(const char* folders, const char* name, const char* extension,
                                                QorSearchCandidateCallback candidate, void* context);
// How one pass of a search matches the name looked for: QOR_SPELLING_EXACT
// takes only entries of exactly the name's spelling, QOR_SPELLING_ANY_CASE
// also an entry of the same letters in another case (the exact spelling still
// first in its folder). The folders of the list are found in any letter case
// either way. A search of several steps (several lists, or names) runs the
// exact pass of every step before the pass in any letter case, as
// qorSearchPath does for its one list.
typedef enum QorSpelling { QOR_SPELLING_EXACT = 0, QOR_SPELLING_ANY_CASE = 1 } QorSpelling;
// One pass of a search over the places qorFileIO_SearchCandidates names:
// calls found(path, context) with the Linux path of the existing entry (of any
// kind) each place holds, in order, until one returns true; returns true then,
// false when none did, found is null or name is null, empty or too long.
typedef bool (*QorSearchFoundCallback)(const char* path, void* context);
QORPLATFORM_API bool qorFileIO_Search(QorSpelling spelling, const char* folders, const char* name,
                                      const char* extension, QorSearchFoundCallback found, void* context);
QORPLATFORM_API BOOL qorFileIO_IsZip(HANDLE file);

// The layer's additions.
// The system file descriptor behind a handle of this layer, or -1 for a handle
// the layer did not open (or has closed). The platform's own file calls use it.
// A handle opened for reading only serves small reads from a read-ahead block;
// the block is given back first, so the descriptor is handed out at the
// handle's position, and later reads through the handle go on from wherever
// the descriptor's offset then stands.
QORPLATFORM_API int qorFileIO_Descriptor(HANDLE file);
// Copies path into out (size bytes) with every "\" turned into "/"; no lookup.
// False (and out = "") when out is too small or an argument is null.
QORPLATFORM_API bool qorFileIO_LinuxPath(const char* path, char* out, size_t size);
// The data folder as given to qorOpenFolder, into out (size bytes). FALSE (and
// out = "") when no folder is open or it does not fit.
QORPLATFORM_API BOOL qorFileIO_GetDataFolder(char* out, DWORD size);
// The Linux path of an existing file or folder found as described above, copied
// into out (size bytes, always terminated). False (and out = "" when out is
// given) when there is none, when the path does not fit or an argument is null.
QORPLATFORM_API bool qorFileIO_Resolve(const char* name, char* out, size_t size);
// Names of the regular files of folder whose names match pattern ("*" any run,
// "?" one character, letter case ignored), sorted in byte order. An unknown
// folder, or a null pattern, finds none. Calls found(name, context) for each name
// in that order (the name is valid during the call) and returns how many there
// were; found may be null to count them.
typedef void (*QorFoundFileCallback)(const char* name, void* context);
QORPLATFORM_API int qorFindFiles(const char* folder, const char* pattern, QorFoundFileCallback found,
                                 void* context);
// ---- reading: a name opened for reading only (qorCreateFile with
// GENERIC_READ alone) must be a regular file. A folder, a named pipe, a
// device or a socket is refused before anything waits on it: the entry is
// opened without waiting (O_NONBLOCK) and its kind checked on what was opened,
// so that nothing can slip in between. Names opened for writing are opened as
// they are.
// Why this thread's last qorCreateFile (or qorFileIO_OpenFileToRead) failed:
// an errno value, 0 when it succeeded. A name refused for its kind gives
// EISDIR for a folder and EINVAL (no regular file) for the others.
QORPLATFORM_API int qorFileIO_LastOpenError(void);
// The kind of entry that call refused, in words ("a folder", "a named pipe",
// "a character device", "a block device", "a socket"); null when it was not
// refused for its kind (then qorFileIO_LastOpenError and strerror say why).
QORPLATFORM_API const char* qorFileIO_LastOpenKind(void);
// The kind of entry of a stat mode (st_mode) in the same words, "no regular
// file" for any other kind that is none; null for a regular file.
QORPLATFORM_API const char* qorFileIO_EntryKind(unsigned mode);
// Opens the regular file at path, a Linux path taken exactly as it stands,
// for reading, refusing any other kind as qorCreateFile does. The descriptor
// (close-on-exec, blocking) is the caller's to close; -1 with errno (and the
// last open error) set.
QORPLATFORM_API int qorFileIO_OpenFileToRead(const char* path);

// ---- the console's log: the one written file that does not go through the
// save door below, because it is written while the program runs, line by line,
// so that a program that dies keeps every line it finished. Opens name (found
// like any new file) for appending, emptied when it is a regular file; a FIFO
// without a reader is refused (ENXIO) instead of waited for, a folder (EISDIR)
// too, and so is a file that takes no writes (/dev/full, a file under /proc):
// an empty write is tried before the handle is given. INVALID_HANDLE_VALUE
// with errno set on failure. Bytes written through the handle always land at
// the file's end; nothing of the layer cuts it back.
QORPLATFORM_API HANDLE qorFileIO_OpenLog(const char* name);
// ---- saving: every file the engine and the tools write goes through here
// (apart from the console's log, above).
// A save writes the whole file before it takes the name's place, so a failed
// save never destroys the file it would replace:
// - a regular file, or a name that is free, is written into a new file beside
//   it (a file without a name while the system allows it); when the writer
//   succeeded that file is synced, closed and named with a hidden unique name
//   beside the target, then renamed over it (and the folder synced). A file
//   it replaces keeps its mode (and owner where it may; see below), a new one
//   gets the mode a plain create gives (0666 less the umask). No other file of that
//   folder is touched, and no temporary file stays, whatever fails.
// - a file this process may not write (mode 0444 for an ordinary user) is
//   refused (EACCES) whatever its number of names, as the shell's ">" and cp
//   refuse it; the superuser, whom cp lets write it, may save it.
// - a file with several hard links keeps its inode, so that every name shows
//   the new content: the new content is written into a file of this user's
//   own folder for kept copies ($XDG_STATE_HOME/qor/saves, else
//   $HOME/.local/state/qor/saves, else qor-saves-UID in $TMPDIR or /tmp;
//   made 0700, and refused, said, unless it is this user's, not a link, and
//   no one else may enter it), then the old content is copied there whole,
//   both are named "ID.TOKEN.old" and "ID.TOKEN.new" (ID: the file's device,
//   inode and birth; TOKEN: this save's own), the file is marked
//   (user.qorfileio.saving: the saving user's number) and the new content
//   is copied over it in place; then the mark and both copies are removed.
//   SIGINT, SIGTERM and SIGHUP are held from the naming of the copies to
//   their removal, and take effect then. A save stopped in between (SIGKILL,
//   a power cut) leaves them; the next save of the file by the same user
//   settles them before it writes, the latest first: it puts the old
//   content back where the file holds what that save's cut copy leaves (the
//   new content up to one point, then the old content), removes them where
//   the file holds one of the contents whole, and otherwise keeps them and
//   says where they are and how to put the old content back. Where the file
//   system keeps neither a birth time nor a generation, a file cannot be
//   told from an earlier one of its number: the copies are only said. A
//   mark of another user's save (or of this user's with no copies left) is
//   said: only that user can mend the file. In the file's folder a save
//   reads, renames or removes no name but the file and what it made itself;
//   names beside the file that older builds kept its copies under are said
//   once, never read. Saves of one such file take turns (a lock on it).
// - the new file that replaces a file of one name has the target's owner
//   and group (where this process may give them), access ACL (never the
//   folder's default) and mode before a byte is in it, less the group's bits
//   where the group could not be given, its mode changed in an order that
//   never lets more read it (what it could not take is said). Once renamed
//   in place it is checked to be the file this save wrote (said, and the
//   save failed, where another file took its name first).
// - no save gives a set-id bit: a new file never has one, and a file
//   written in place has its set-user and set-group bits cleared before a
//   byte is written, the superuser's saves too. The save says so once,
//   naming the file's owner, with the command the owner runs ("chmod u+s
//   -- 'FILE'") once the content is checked. Nothing is kept to give them
//   back.
// - a folder that may not take the save's names (EACCES, EROFS), or that
//   will refuse the rename over a file of one name (EPERM: marked sticky,
//   not this user's, over another user's file; immutable or append-only),
//   refuses it before the file is asked (qorFileIO_SaveRefusingFolder
//   names it).
// - a symbolic link is followed, also to a file that does not exist yet: the
//   file it names is written and the link stays.
// - a name of an open descriptor of this process (/dev/stdout, /dev/stderr,
//   /dev/fd/N, /proc/self/fd/N, or a link to one) is written into that
//   descriptor as it is, at its offset, appending when it was opened to
//   append; the file behind it is never replaced. Refused (EBADF) when the
//   descriptor is not open for writing. A caller that holds the descriptor
//   passes it (qorFileIO_BeginSaveInto) instead of a name.
// - a name of another process's descriptor (/proc/PID/fd/N) is written as
//   what it names when that is a device or a pipe; a regular file or a folder
//   behind it is refused (EBUSY): it is that process's to write, and a save
//   would replace it under it.
// - a device or a pipe is written into as it is (it cannot be replaced); a
//   socket is refused (errno ENXIO); a folder is refused (EISDIR).
// - a target marked immutable or append-only, or in a folder so marked, is
//   refused (EPERM) before anything is made, where the file system keeps
//   such marks.
// Two saves of one name at once leave the whole file of one of them.
// Names are found like any new file (case ignored, the data folder too) unless
// QOR_SAVE_AS_GIVEN: then name is a Linux path taken exactly as it stands, as a
// program's command line gives it.
#define QOR_SAVE_AS_GIVEN 1u
typedef struct QorSave QorSave;
// Starts a save: *file is the handle to write the file's bytes through (the
// save's own: qorFileIO_ReadySave or qorFileIO_EndSave closes it). Null
// (errno says why) when name cannot take a saved file.
QORPLATFORM_API QorSave* qorFileIO_BeginSave(const char* name, DWORD flags, HANDLE* file);
// Starts a save into fd, an open descriptor of the caller's: its bytes are
// written into it as they are, at its offset (appending when it was opened to
// append), as for a name of a descriptor above. fd stays the caller's (the
// save writes through a copy of it). Null with errno (EBADF when fd is not
// open for writing, EISDIR for a folder).
QORPLATFORM_API QorSave* qorFileIO_BeginSaveInto(int fd, HANDLE* file);
// Makes a save's written file complete and safe beside its place: synced, its
// handle closed, and named beside the target when it is to replace it. What
// can fail of a save fails here, so that a caller with several files readies
// them all before it puts any in place; qorFileIO_EndSave(save, true) then
// only renames it (or, for a file of several links, copies it in place).
// Answers whether it is ready (errno says why not; the save can then only
// be ended, which drops it). A save already ready answers true again.
QORPLATFORM_API bool qorFileIO_ReadySave(QorSave* save);
// Ends a save and closes its handle: with keep, readies it when that was not
// done, puts the written file in place and answers whether it is there whole
// (errno says why not); without, drops it (name stays as it was) and answers
// false. Bytes already written into a device, a pipe or a descriptor stay
// written either way.
QORPLATFORM_API bool qorFileIO_EndSave(QorSave* save, bool keep);
// Whether a save of name could begin, without writing anything (a pipe is not
// opened, so no reader is taken); false with errno when it could not.
QORPLATFORM_API bool qorFileIO_CheckSave(const char* name, DWORD flags);
// The folder that refused this thread's last qorFileIO_CheckSave or
// qorFileIO_BeginSave of a name (its own failure, errno EACCES, EROFS or
// EPERM): every save of a file but one into a device or pipe makes and
// removes names in the file's folder, and replaces a file of one name by a
// rename there, so a folder this process may not write, or that will refuse
// that rename, refuses the save before the file is asked. Null when the folder took it
// (the file, or anything else, refused). Valid until the next such call on
// this thread.
QORPLATFORM_API const char* qorFileIO_SaveRefusingFolder(void);
// Why this thread's last qorFileIO_CheckSave or qorFileIO_BeginSave of a
// name was refused, in words, where the system's reason does not say it: a
// folder marked sticky, or a file or folder marked immutable or append-only.
// Null otherwise. Valid until the next such call on this thread.
QORPLATFORM_API const char* qorFileIO_SaveRefusal(void);
// Whether a save into the descriptor fd could begin; false with errno.
QORPLATFORM_API bool qorFileIO_CheckSaveInto(int fd);
// The descriptor of this process that name names (/dev/stdout, /dev/stderr,
// /dev/fd/N, /proc/self/fd/N, or a link to one, found as a save finds it), or
// -1 when it names none.
QORPLATFORM_API int qorFileIO_NamedDescriptor(const char* name, DWORD flags);
// The file a save of name writes, its links followed: the absolute path of an
// existing regular file or of the new file, the path of a device or pipe as
// found, or "/proc/self/fd/N" for a descriptor of this process. False (errno
// set, out = "") when it has none or out (size bytes) is too small. Two names
// that give one target write one file.
QORPLATFORM_API bool qorFileIO_SaveTarget(const char* name, DWORD flags, char* out, size_t size);
// The free space a save of name that writes bytes takes at its height, counted
// in the blocks of the file system it goes to (*room): for a new file or one
// replaced, the new file (the old one is freed only once the new one is in
// place); for a file of several links, written in place, the new content
// and its old content kept aside (in the user's own folder), and what the
// file grows by, counted as if on the file's own file system; for
// a descriptor of this process, the bytes; for a device or a pipe, 0. False
// (errno set, *room 0) when name has no target.
QORPLATFORM_API bool qorFileIO_SaveRoom(const char* name, DWORD flags, unsigned long long bytes,
                                        unsigned long long* room);
// A whole save of name in one call (qorFileIO_BeginSave, then EndSave):
// write(file, context) fills the file; true when the writer returned true and
// the file is in place. False also for a null argument or a name the layer
// refuses.
typedef bool (*QorWriteFileCallback)(HANDLE file, void* context);
QORPLATFORM_API bool qorFileIO_Save(const char* name, QorWriteFileCallback write, void* context);
