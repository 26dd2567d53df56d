// SafeLogFile.h
//
// Opening a log file in a folder that other users can reach: the per-user
// folders under the maker key's LogsRootDir (a folder every user may create
// in), the system folder. CreateFile follows links, junctions and mount
// points, and CREATE_ALWAYS empties whatever it reaches, keeping its owner:
// a user who could put a link where another user's log goes could make that
// user's run (an administrator's) empty any file. Here nothing is followed
// and nothing is emptied before it is checked:
//
//   - the folder of a user's own (OpenUserLogFolder) is made when missing,
//     readable and writable only by that user, Administrators and SYSTEM,
//     and an existing one must be a plain folder owned by the user;
//   - the file (OpenLogFileSafely) is opened without following a link or
//     reparse point, made new when missing, and must be a plain file with
//     one name, owned by the user;
//   - both must really lie at the path asked for: their final path (which
//     also shows a link anywhere above them) is that path.
//
// "Owned by the user" is the token's user or its default owner (an elevated
// administrator's files belong to Administrators). Everything made here is
// given the token's user as owner, so an elevated and a plain run of one
// user both accept it.
//
// Under Wine a link is a Unix symbolic link: Wine follows it even with
// FILE_FLAG_OPEN_REPARSE_POINT and reports no reparse point for it, but the
// final path names the link's target, so the last check refuses it there.
//
// Every refusal comes with a short text for the log saying why.
#pragma once

#include <windows.h>
#include <functional>
#include <string>

// Opens path for writing (shared for reading only: never for a second
// writer, deleting or renaming) and empties it, or makes it new.
// INVALID_HANDLE_VALUE, with refusal set, when it is missing and cannot be
// made, or is not safe to write, or another run has it open for writing
// (held set true then, when given; nothing was emptied). With a folder
// handle (OpenUserLogFolder's for the folder path names), the file is opened
// relative to that folder, not through its path.
HANDLE OpenLogFileSafely(const std::string &path, std::string &refusal, HANDLE folder = INVALID_HANDLE_VALUE,
                         bool *held = nullptr);

// Makes the folder (its last level only) when missing, with a protected DACL
// for the user, Administrators and SYSTEM, and opens it for as long as the
// caller holds the handle (it cannot be renamed or removed meanwhile).
// INVALID_HANDLE_VALUE, with refusal set, when it cannot be made, or is a
// link, not a folder, another user's, or not really at that path.
HANDLE OpenUserLogFolder(const std::string &folder, std::string &refusal);

// Called by OpenUserLogFolder with the folder's path once its checks have
// passed, before the handle goes to the caller: the moment a link swapped in
// for the folder would matter, which a test can only reach from here. Empty
// (the default) calls nothing. Returns the hook it replaces.
typedef std::function<void(const std::string &folder)> TUserLogFolderCheckedHook;
TUserLogFolderCheckedHook SetUserLogFolderCheckedHook(TUserLogFolderCheckedHook hook);

// The security descriptor OpenUserLogFolder gives a folder it makes, as
// SDDL; empty when the user's SID cannot be read.
std::string UserLogFolderSecurity();

// The user's own log folder: the local application data folder
// (CSIDL_LOCAL_APPDATA) + "\\Brantwick\\Logs", in the ANSI code page (by its
// short name when its long one does not fit the code page); empty when the
// system names no such folder or it cannot be named so.
std::string GetUserLogFolder();
