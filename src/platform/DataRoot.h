#pragma once

#include <QString>

// The folder all per-user files live in. The program is portable: its files sit beside the
// executable; when that folder is not writable, or the program is installed (bin/tallo beside
// lib/tallo), $XDG_DATA_HOME/tallo. --data-dir or TALLO_DATA_DIR override both (every test uses a
// fresh one).
namespace DataRoot {
QString path();
// The user's own folder, for what must stay with the user and not travel with a copied program
// folder (the protection key): the --data-dir or TALLO_DATA_DIR folder when one is given, else
// $XDG_DATA_HOME/tallo. Created when missing.
QString userPath();
void setOverride(const QString& dir); // --data-dir; an empty text clears it
// `name` in the account's own folder, path() + "/tallo/" + the account + "/" + name; empty when the
// account text cannot be a folder name (see safeFileName).
QString accountFile(const QString& account, const QString& name);
// The running executable's file (its digest is compared by the update check).
QString programFile();
// How a program file came to be where it is, for its update: installed (bin/ beside lib/tallo, by a
// package or `cmake --install`) or in a folder it cannot write, it is not the program's to replace;
// otherwise it is portable and an update may take its place.
enum class Placement { Portable, Installed, ReadOnlyFolder };
Placement placementOf(const QString& programFile);
} // namespace DataRoot

// A name that comes from outside (an account text, a download's file name) as a single safe path
// component: empty when it cannot be one ("", ".", "..", or holding a separator or control byte).
QString safeFileName(const QString& name);
