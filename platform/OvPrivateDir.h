#pragma once
// Folders that only this user can reach, inside a folder that other users
// share (the temporary folder): one made fresh for a run, or one kept per
// user under a fixed name. Another user can create names in a shared folder
// first, so a folder is used only when it is a real folder (not a link),
// owned by us and closed to everyone else (mode 0700).
#include <QString>

#include <sys/types.h>
#include <unistd.h>

// Creates <base>/<prefix>XXXXXX with a random, unused name, exclusively and
// with mode 0700. Raises OvException when that is not possible.
QString OvMakePrivateDir(const QString& base, const QString& prefix);

// Empty when path is a folder of owner's that nobody else may enter;
// otherwise the reason why not. A symbolic link is never private.
QString OvPrivateDirProblem(const QString& path, uid_t owner = ::geteuid());

// <base>/<name>, created with mode 0700 when it does not exist. Empty, with
// the reason in *problem, when what is there is not our private folder.
QString OvUserPrivateDir(const QString& base, const QString& name, QString* problem = nullptr);
